/*
 * Runs the shape engine on a real GPU and compares its picks, value for value, with a CPU model of
 * the shaders. An atlas is drawn for a set of parameters, a picture is composed from its tiles,
 * and both sides get the same layer, cell means, uniform blocks and shape table. Because the model
 * is handed the block the engine built, the comparison tests the passes and not how the block was
 * filled. Pictures are rounded to half floats before either side sees them, without which exact
 * equality could not be expected. Further tests cover held picks over several frames, the two-ink
 * print and the error texts.
 */
#include "render/shared/ascii_shape/shape_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "plugin/pictures/atlas.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/node/effect_testing.h"
#include "render/shared/ascii_shape/ascii_shape.h"
#include "render/shared/ascii_shape/shape_model.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"

namespace {

using nlohmann::json;
using qv::test::half;
namespace model = qv::ascii_shape::model;
using Rgba = model::Rgba;

// A cell of 15 x 21 pixels gives each of its 5 x 7 taps exactly 3 x 3 pixels, and the layer comes
// to 90 x 63.
constexpr uint32_t cell_w = 15, cell_h = 21, cols = 6, rows = 3;
constexpr qv::Size layer_size{cols * cell_w, rows * cell_h};

// An atlas as the engine hands it over: drawn by the picture service for
// the glyph list of `params`, its shapes measured from its pixels.
struct DrawnAtlas {
  // The packed form is kept because every test uploads the atlas again from it.
  std::string bytes;
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
  qv::GlyphShapes shapes;
  std::vector<std::string> glyphs;
  size_t ramp_length = 0;
};

// Drawn once per parameter set and shared by the tests. References stay valid because std::map
// does not move its entries. The entry is added before drawing, so after a failure later callers
// get the same incomplete atlas without a second report.
const DrawnAtlas& drawn_atlas(const json& params) {
  static std::map<std::string, DrawnAtlas> drawn;
  auto [it, fresh] = drawn.try_emplace(params.dump());
  if (!fresh) return it->second;
  DrawnAtlas& d = it->second;
  const auto list = qv::ascii_shape::atlas_glyphs(qv::params::Get(params));
  d.glyphs = list.glyphs;
  d.ramp_length = list.ramp_length;
  const json request{{"fontFamily", nullptr}, {"glyphs", list.glyphs}, {"layout", "stretch"},
                     {"measureShapes", true}, {"tileSize", 64},         {"weight", 800}};
  auto bytes = qv::pictures::atlas(request);
  EXPECT_TRUE(bytes.ok()) << bytes.message();
  if (!bytes.ok()) return d;
  d.bytes = *bytes;
  auto parts = qv::split_atlas_bytes(std::span<const std::byte>(reinterpret_cast<const std::byte*>(d.bytes.data()),
                                                                d.bytes.size()));
  EXPECT_TRUE(parts.ok()) << parts.message();
  if (!parts.ok()) return d;
  d.width = parts->width;
  d.height = parts->height;
  const auto* b = reinterpret_cast<const uint8_t*>(parts->body.data());
  d.pixels.assign(b, b + parts->body.size());
  const uint32_t atlas_cols = parts->head["cols"].get<uint32_t>();
  // The shapes are measured from the very pixels that `glyph_picture` samples, so the picture and
  // the table agree on what each glyph looks like.
  d.shapes = qv::measure_glyph_shapes(parts->body, parts->width, atlas_cols, list.glyphs.size());
  return d;
}

// A picture whose cells show the given glyphs dark on white, each tile
// squeezed into its cell (a pixel is the mean coverage of the texels it
// covers); `fade` lightens the ink and `tint` warms the grey.
model::Picture glyph_picture(const DrawnAtlas& a, const qv::GlyphAtlas& atlas, const std::vector<uint32_t>& cells,
                             float fade = 0, bool tint = true) {
  model::Picture p;
  p.size = layer_size;
  const uint32_t tile = atlas.tile_size;
  for (uint32_t y = 0; y < layer_size.height; ++y)
    for (uint32_t x = 0; x < layer_size.width; ++x) {
      const uint32_t g = cells[(y / cell_h) * cols + x / cell_w];
      // Neighbouring pixels share their span ends, so no texel is skipped or counted twice: with a
      // 64 texel tile, pixel 0 takes columns 0 to 3 and pixel 14 takes 59 to 63. The tile must be
      // at least as large as the cell, or a span would be empty and the mean would divide by zero.
      const uint32_t x0 = (x % cell_w) * tile / cell_w, x1 = (x % cell_w + 1) * tile / cell_w;
      const uint32_t y0 = (y % cell_h) * tile / cell_h, y1 = (y % cell_h + 1) * tile / cell_h;
      float sum = 0;
      for (uint32_t ty = y0; ty < y1; ++ty)
        for (uint32_t tx = x0; tx < x1; ++tx) {
          // The tile's row is g / cols and its column g % cols; the final factor is the four bytes
          // of a pixel.
          const size_t at = (static_cast<size_t>((g / atlas.cols) * tile + ty) * a.width + (g % atlas.cols) * tile + tx) * 4;
          const uint8_t* px = &a.pixels[at];
          // The largest channel is taken as coverage, so it does not matter which channels carry
          // the glyph.
          sum += static_cast<float>(std::max(std::max(px[0], px[1]), std::max(px[2], px[3]))) / 255.0f;
        }
      const float c = sum / static_cast<float>((x1 - x0) * (y1 - y0));
      // Full coverage gives `fade` and none gives 1, so a fade of 0.3 draws the ink at 0.3 instead
      // of black. The rounding makes the CPU copy equal to what the half-float texture stores.
      const float v = half(1.0f - c * (1.0f - fade));
      p.pixels.push_back({v, tint ? half(v * 0.9f) : v, tint ? half(v * 0.8f) : v, 1});
    }
  return p;
}

// One texel per cell: the mean of its pixels.
model::Picture cell_picture(const model::Picture& layer) {
  model::Picture c;
  c.size = {cols, rows};
  for (uint32_t cy = 0; cy < rows; ++cy)
    for (uint32_t cx = 0; cx < cols; ++cx) {
      Rgba sum{};
      for (uint32_t y = 0; y < cell_h; ++y)
        for (uint32_t x = 0; x < cell_w; ++x) {
          const Rgba& p = layer.at(static_cast<int>(cx * cell_w + x), static_cast<int>(cy * cell_h + y));
          for (size_t k = 0; k < 4; ++k) sum[k] += p[k];
        }
      // Rounded like the layer, since the model reads this copy while the GPU reads its upload.
      for (float& v : sum) v = half(v / (cell_w * cell_h));
      c.pixels.push_back(sum);
    }
  return c;
}

// A black ink on white paper with fixed settings. The engine and the model get the same block, so
// it need not match what a real step would give. The third flag is 1, which leaves the print's ink
// offset unscaled.
qv::blocks::AsciiParams ascii_block(const qv::GlyphAtlas& atlas, size_t ramp_length) {
  qv::blocks::AsciiParams a;
  a.resolution = {static_cast<double>(layer_size.width), static_cast<double>(layer_size.height)};
  a.counts = {cols, rows};
  a.tone = {0, 0, 1, 1};
  a.atlas = {static_cast<double>(atlas.cols), static_cast<double>(atlas.rows), static_cast<double>(ramp_length),
             static_cast<double>(atlas.glyphs.size())};
  a.flags = {0, 0, 1, 1};
  a.bg = {1, 1, 1, 1};
  a.fg = {0, 0, 0, 1};
  return a;
}

std::vector<float> table_texels(const DrawnAtlas& a, const json& params) {
  // The key is looked for first because operator[] on a const json object must not be given a
  // missing key.
  const bool none = params.contains("flatFill") && params["flatFill"] == "none";
  const auto bytes = qv::ascii_shape::shape_table(a.shapes, a.glyphs.size(), a.ramp_length, none);
  std::vector<float> t(bytes.size() / 4);
  std::memcpy(t.data(), bytes.data(), bytes.size());
  return t;
}

class ShapeEngineTest : public qv::test::GpuTest {
 protected:
  // Makes a fresh GPU atlas from the cached bytes. The measured shapes are attached separately,
  // and leaving them off gives the atlas that `paint` has to refuse.
  qv::GlyphAtlas atlas_for(const DrawnAtlas& a, bool with_shapes = true) {
    auto atlas = qv::GlyphAtlas::from_bytes(
        gpu(), std::span<const std::byte>(reinterpret_cast<const std::byte*>(a.bytes.data()), a.bytes.size()));
    EXPECT_TRUE(atlas.ok()) << atlas.message();
    if (with_shapes) atlas->shapes = a.shapes;
    return std::move(*atlas);
  }

  qv::Target upload(const model::Picture& p, std::string_view label) {
    auto up = qv::test::upload_half(gpu(), p.size, p.pixels, label);
    EXPECT_TRUE(up.ok()) << up.message();
    return *up;
  }

  // One frame of `paint`; the first ink's picks read back.
  qv::Result<model::Picture> paint(qv::ascii_shape::ShapeEngine& engine, const json& params, const qv::GlyphAtlas& atlas,
                                   size_t ramp_length, const model::Picture& layer, const model::Picture& cells) {
    // The input holds pointers and views into these locals, which therefore have to live until the
    // frame has been submitted.
    const qv::Target layer_t = upload(layer, "test.shape.layer");
    const qv::Target cells_t = upload(cells, "test.shape.cells");
    const qv::params::Get get(params);
    qv::ascii_shape::ShapeInput in;
    in.ramp_length = ramp_length;
    in.columns = cols;
    in.rows = rows;
    in.ascii = ascii_block(atlas, ramp_length);
    in.layer = &layer_t;
    in.cells = cells_t.view.get();
    in.atlas = &atlas;
    in.params = &get;
    in.settings = qv::ascii_shape::settings(get);
    auto done = gpu().scoped([&]() -> qv::Result<void> {
      qv::Frame frame = gpu().frame();
      auto picks = engine.paint(gpu(), frame, in);
      // A failed `paint` returns without submitting what was recorded.
      if (!picks.ok()) return picks.error();
      frame.submit();
      return {};
    });
    if (!done.ok()) return done.error();
    // Read after the submit, when the engine has already swapped its pair, so `picks` is the
    // picture just drawn.
    return read(*engine.picks());
  }

  model::Picture read(const qv::Target& t) {
    auto bytes = qv::read_pixels(gpu(), t);
    EXPECT_TRUE(bytes.ok()) << bytes.message();
    return model::Picture{qv::test::from_half_bytes(*bytes), t.size};
  }

  // Compares without tolerance. The assertions return from this helper only, so a caller goes on
  // after a mismatch.
  static void expect_same(const model::Picture& got, const model::Picture& want) {
    ASSERT_EQ(got.pixels.size(), want.pixels.size());
    for (size_t i = 0; i < got.pixels.size(); ++i)
      for (size_t k = 0; k < 4; ++k)
        ASSERT_EQ(got.pixels[i][k], want.pixels[i][k]) << "cell " << i << " channel " << k;
  }
};

TEST_F(ShapeEngineTest, PicksTheGlyphsAPictureIsMadeOf) {
  // The minimal ramp " .:-=+*#%@" (R = 10), the fixed strokes, then "_",
  // "|", "/", "\\" at 14 to 17. With flat cells blank the blank is free and
  // the inked ramp glyphs are out.
  const json params{{"customRamp", ""},       {"rampPreset", "minimal"}, {"glyphMatch", "shape"},
                    {"edgeGlyphs", "strokes"}, {"flatFill", "none"}};
  const DrawnAtlas& a = drawn_atlas(params);
  // Ten ramp glyphs, the four strokes and four edge glyphs; the fifth, "-", is already in the
  // ramp.
  ASSERT_EQ(a.glyphs.size(), 18u);
  const qv::GlyphAtlas atlas = atlas_for(a);
  // The slants in the first and last rows with blanks between. Six regions
  // cannot tell a centred bar from a grey cell, and the underscore sits below
  // the lowest taps, so those two are left out.
  const std::vector<uint32_t> cells_of = {16, 0, 17, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 17, 0, 16, 0, 17};
  const model::Picture layer = glyph_picture(a, atlas, cells_of);
  const model::Picture cells = cell_picture(layer);
  auto engine = qv::ascii_shape::ShapeEngine::create(gpu());
  auto got = paint(engine, params, atlas, a.ramp_length, layer, cells);
  ASSERT_TRUE(got.ok()) << got.message();
  const auto& b = engine.first_block();
  // No history is passed, because a new engine's first frame has none.
  expect_same(*got, model::picks(layer, cells, ascii_block(atlas, a.ramp_length), b, table_texels(a, params), nullptr));
  // This check does not rest on the model: the red channel has to name the glyph each cell was
  // drawn with.
  for (size_t i = 0; i < cells_of.size(); ++i)
    EXPECT_EQ(got->pixels[i][0], static_cast<float>(cells_of[i])) << "cell " << i;
}

// Covers the five matching modes, and in the second row the border and mean passes, which the
// other rows leave out.
TEST_F(ShapeEngineTest, EveryModeMatchesTheCpuModel) {
  struct Row {
    const char* why;
    json params;
  };
  const Row rows_[] = {
      {"shape matching", {{"customRamp", ""}, {"rampPreset", "minimal"}, {"glyphMatch", "shape"}, {"edgeGlyphs", "lines"}}},
      {"flat fill none, detail and ink follows",
       {{"customRamp", ".:-"}, {"glyphMatch", "shape"}, {"edgeGlyphs", "strokes"}, {"flatFill", "none"},
        {"detail", 1.5}, {"inkFollows", true}, {"edgeSharpness", 0.9}}},
      {"dots", {{"customRamp", " .:"}, {"glyphMatch", "dots"}}},
      {"blocks", {{"customRamp", " .:"}, {"glyphMatch", "blocks"}}},
      {"direction", {{"customRamp", " .:"}, {"glyphMatch", "direction"}}},
      {"word", {{"customRamp", "HELLO"}, {"glyphMatch", "word"}, {"edgeGlyphs", "ramp"}}},
  };
  for (const Row& r : rows_) {
    SCOPED_TRACE(r.why);
    const DrawnAtlas& a = drawn_atlas(r.params);
    const qv::GlyphAtlas atlas = atlas_for(a);
    std::vector<uint32_t> cells_of;
    // Steps through the list by sevens: 3, 10, 17 and so on, wrapped at its length. Some cells may
    // show a fixed stroke, which is never matched, so the picks are held against the model and not
    // against this list.
    for (uint32_t i = 0; i < cols * rows; ++i) cells_of.push_back((i * 7 + 3) % static_cast<uint32_t>(a.glyphs.size()));
    // The lighter ink keeps full coverage at 0.3, so the tones do not span the whole range.
    const model::Picture layer = glyph_picture(a, atlas, cells_of, 0.3f);
    const model::Picture cells = cell_picture(layer);
    // A new engine for each row, so no row sees the picks of the one before as history.
    auto engine = qv::ascii_shape::ShapeEngine::create(gpu());
    auto got = paint(engine, r.params, atlas, a.ramp_length, layer, cells);
    ASSERT_TRUE(got.ok()) << got.message();
    expect_same(*got, model::picks(layer, cells, ascii_block(atlas, a.ramp_length), engine.first_block(),
                                   table_texels(a, r.params), nullptr));
  }
}

// One engine paints six frames, with its history cleared before the fifth, while the test keeps
// its own copy of the last picks for the model.
TEST_F(ShapeEngineTest, HeldPicksPingPongOverFramesAsTheModelDoes) {
  const json params{{"customRamp", ""},       {"rampPreset", "minimal"}, {"glyphMatch", "shape"},
                    {"edgeGlyphs", "strokes"}, {"glyphHold", 0.9}};
  const DrawnAtlas& a = drawn_atlas(params);
  const qv::GlyphAtlas atlas = atlas_for(a);
  const auto table = table_texels(a, params);
  std::vector<model::Picture> layers;
  for (uint32_t f = 0; f < 3; ++f) {
    std::vector<uint32_t> cells_of;
    // The step and the start change with f, so the three pictures differ: cell 1 shows glyph 3,
    // then 5, then 7.
    for (uint32_t i = 0; i < cols * rows; ++i) cells_of.push_back((i * (f + 3) + f) % static_cast<uint32_t>(a.glyphs.size()));
    layers.push_back(glyph_picture(a, atlas, cells_of, 0.15f * static_cast<float>(f)));
  }
  auto engine = qv::ascii_shape::ShapeEngine::create(gpu());
  std::optional<model::Picture> history;
  size_t held = 0;
  for (int frame = 0; frame < 6; ++frame) {
    SCOPED_TRACE(frame);
    if (frame == 4) engine.clear_history();
    // The three layers are shown twice in turn, so neighbouring frames never show the same picture
    // and the hold has something to resist.
    const model::Picture& layer = layers[static_cast<size_t>(frame) % 3];
    const model::Picture cells = cell_picture(layer);
    auto got = paint(engine, params, atlas, a.ramp_length, layer, cells);
    ASSERT_TRUE(got.ok()) << got.message();
    const auto& b = engine.first_block();
    // Frame 0 has no earlier picks and frame 4 follows the clearing; in the others the flag has to
    // be up.
    EXPECT_EQ(b.grid.w, frame == 0 || frame == 4 ? 0.0 : 1.0) << "history valid";
    const model::Picture want = model::picks(layer, cells, ascii_block(atlas, a.ramp_length), b, table,
                                             b.grid.w > 0.5 ? &*history : nullptr);
    expect_same(*got, want);
    if (history && b.grid.w > 0.5) {
      // The same frame matched without history. Cells where the two results differ are those in
      // which the hold changed the pick; without at least one, the test would pass even if the
      // history were ignored.
      const model::Picture fresh =
          model::picks(layer, cells, ascii_block(atlas, a.ramp_length), b, table, nullptr);
      for (size_t i = 0; i < fresh.pixels.size(); ++i) held += fresh.pixels[i][0] != want.pixels[i][0];
    }
    // The model's next history is the picture read back from the GPU, which is also what the
    // engine will read.
    history = *got;
  }
  EXPECT_GT(held, 0u) << "hold keeps some of last frame's glyphs";
}

TEST_F(ShapeEngineTest, SecondInkPicksMatchTheModel) {
  const json params{{"customRamp", ""},        {"rampPreset", "minimal"}, {"glyphMatch", "shape"},
                    {"edgeGlyphs", "strokes"}, {"secondInk", "#ff47b0"},     {"secondInkOn", true},    {"foreground", "#1040ff"},
                    {"background", "#f4f0e8"}};
  const DrawnAtlas& a = drawn_atlas(params);
  const qv::GlyphAtlas atlas = atlas_for(a);
  std::vector<uint32_t> cells_of;
  for (uint32_t i = 0; i < cols * rows; ++i) cells_of.push_back((i * 5 + 1) % static_cast<uint32_t>(a.glyphs.size()));
  model::Picture layer = glyph_picture(a, atlas, cells_of);
  for (size_t i = 0; i < layer.pixels.size(); ++i) {
    // The layer is 90 pixels wide, a multiple of 3, so this colours every third column and puts
    // one such column in each tap. It gives the inks hues to separate, and it has to come before
    // the cell means are taken.
    if (i % 3 == 0) layer.pixels[i] = {half(0.9f), half(0.2f), half(0.5f), 1};
  }
  const model::Picture cells = cell_picture(layer);
  auto engine = qv::ascii_shape::ShapeEngine::create(gpu());
  auto got = paint(engine, params, atlas, a.ramp_length, layer, cells);
  ASSERT_TRUE(got.ok()) << got.message();
  const auto table = table_texels(a, params);
  // A copy, because it is turned into the second ink's block further down.
  qv::blocks::ShapeParams b = engine.first_block();
  EXPECT_EQ(b.risoK.w, 1) << "second ink on";
  expect_same(*got, model::picks(layer, cells, ascii_block(atlas, a.ramp_length), b, table, nullptr));
  // The same change `paint` makes for its second pass. The history flag can stay as it is, being 0
  // for both inks on a first frame.
  b.follow = {0, 1, 0, 0};
  ASSERT_TRUE(engine.second_picks().has_value());
  expect_same(read(*engine.second_picks()),
              model::picks(layer, cells, ascii_block(atlas, a.ramp_length), b, table, nullptr));

  // The print draws every pixel of its target.
  const qv::Target layer_t = upload(layer, "test.shape.layer");
  qv::Target out = gpu().target(layer_size, "test.shape.print");
  auto sampler = qv::linear_sampler(gpu());
  auto printed = gpu().scoped([&]() -> qv::Result<void> {
    qv::Frame frame = gpu().frame();
    // Recorded in a frame of its own after `paint` was submitted; the engine keeps both picks
    // pictures and the separation in between.
    QV_TRY(engine.paint_riso(gpu(), frame, layer_t, out, ascii_block(atlas, a.ramp_length), atlas, sampler.get(),
                             nullptr));
    frame.submit();
    return {};
  });
  ASSERT_TRUE(printed.ok()) << printed.message();
  const model::Picture print = read(out);
  size_t inked = 0;
  for (const Rgba& p : print.pixels) {
    ASSERT_TRUE(std::isfinite(p[0]));
    EXPECT_EQ(p[3], 1);
    // The background in the block is 1, so red below 0.9 counts as print. The test asks only that
    // some ink arrives, not where.
    inked += p[0] < 0.9f;
  }
  EXPECT_GT(inked, 0u);
}

// The two refused paints return before the engine has made any picture, so the same engine can go
// on to paint normally.
TEST_F(ShapeEngineTest, FailuresNameWhatIsMissing) {
  const json params{{"customRamp", " .:"}, {"glyphMatch", "shape"}, {"edgeGlyphs", "strokes"}};
  const DrawnAtlas& a = drawn_atlas(params);
  const model::Picture layer = glyph_picture(a, atlas_for(a), std::vector<uint32_t>(cols * rows, 1));
  const model::Picture cells = cell_picture(layer);
  auto engine = qv::ascii_shape::ShapeEngine::create(gpu());
  {
    const qv::GlyphAtlas bare = atlas_for(a, false);
    auto got = paint(engine, params, bare, a.ramp_length, layer, cells);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.message(), "ascii: the host's atlas carries no glyph shapes");
  }
  {
    qv::GlyphAtlas other = atlas_for(a);
    // The regions still fit the glyph count and only the coverage list is one short, so the second
    // half of the size check has to catch it.
    other.shapes->whole.pop_back();
    auto got = paint(engine, params, other, a.ramp_length, layer, cells);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.message(), "ascii: the host's glyph shapes are for another atlas");
  }
  const qv::GlyphAtlas atlas = atlas_for(a);
  // This paint succeeds but has no second ink, which leaves the separation empty for the print
  // that follows.
  ASSERT_TRUE(paint(engine, params, atlas, a.ramp_length, layer, cells).ok());
  const qv::Target layer_t = upload(layer, "test.shape.layer");
  qv::Target out = gpu().target(layer_size, "test.shape.print");
  auto sampler = qv::linear_sampler(gpu());
  // Never submitted: `paint_riso` refuses before it records anything. The text is that of its
  // first check, for the missing separation, not the one for missing picks.
  qv::Frame frame = gpu().frame();
  auto r = engine.paint_riso(gpu(), frame, layer_t, out, ascii_block(atlas, a.ramp_length), atlas, sampler.get(), nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "ascii: no second ink this frame");
}

}  // namespace
