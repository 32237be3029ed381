/*
 * Draws the node on the GPU over a small made-up frame and holds the result against the CPU twin,
 * then checks what the node answers when a picture is absent, the source is clear or the time is
 * not a number. A case's values go first to the host, whose two pictures are handed to the node
 * and kept as bytes in the fixture. The twin then builds geometry, soft field and parameter block
 * from the same values and reads the same bytes, so both sides start from one input. Serving must
 * therefore come before drawing and before the twin runs.
 */
#include "render/fx/glyph_studio/glyph_studio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "plugin/pictures/atlas_testing.h"
#include "plugin/pictures/pictures.h"
#include "render/fx/glyph_studio/glyph_studio_model.h"
#include "render/fx/glyph_studio/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/host/host.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/node_fixture.h"
#include "render/node/registry.h"
#include "render/shared/motion/packing.h"

namespace {

using nlohmann::json;
namespace gs = qv::fx::glyph_studio;
using gs::model::Rgba;
using qv::test::half;

// Wider than high, so a swap of x and y shows in the pixels. At 5 px cells the frame holds 8 by
// 6.4 cells, at the default 9.45 px only about 4 by 3.
constexpr qv::Size size{40, 32};

// Tones that rise across the frame, a flat calm square (big glyphs), a hard
// step (edges), a half-covered band and an uncovered corner; binary16 values.
std::vector<Rgba> source_pixels() {
  return qv::test::picture(size, [&](uint32_t x, uint32_t y) -> Rgba {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    // The ramp peaks in the last corner at (39 + 15.5) / 56 = 0.973, so it stays below 1 and is
    // not clipped.
    float t = (fx + 0.5f * fy) / 56.0f;
    // With 5 px cells a level 1 block is 10 px wide and fits in this square, while a level 2 block
    // is 20 px and takes in some of the ramp as well.
    if (x < 16 && y < 16) t = 0.7f;
    if (x >= 28 && y >= 8 && y < 20) t = 0.95f;
    // The uncovered corner still returns its ramp colour, so a step that ignores alpha has
    // something to show there.
    const float a = y >= 28 ? 0.5f : (x >= 34 && y < 5) ? 0.0f : 1.0f;
    return {t, t * 0.6f + 0.2f, 1.0f - t, a};
  });
}

json with(const json& over) { return qv::test::render_defaults("glyphStudio", over); }
// Small cells so that a 40 x 32 frame holds many of them.
json cells(const json& over) { return with(qv::js::merge(json{{"cellSize", 5}}, over)); }

using Case = qv::test::EffectCase;

// gtest builds a new fixture for each test, so bytes_ starts empty and nothing served in one test
// reaches the next. The refusal test leans on this for its first draw.
class GlyphStudioNode : public qv::test::NodeFixture {
 protected:
  void SetUp() override { open("glyphStudio", source_pixels(), size); }

  // Serves the node's host requests as the engine does and keeps the bytes
  // for the twin.
  void serve(const json& values) {
    const qv::params::Params p = qv::params::Params::from_json(gs::key_names, values);
    auto served = qv::test::serve_host_pictures(gpu(), *node_, qv::params::Get(p), size);
    // A failed assertion returns from serve alone: the test is marked as failed, but the caller
    // carries on with bytes_ as it was.
    ASSERT_TRUE(served.ok()) << served.message();
    // Two entries in the order of host_kinds: the tiles at 0, the ink boxes at 1. The twin and the
    // refusal test index bytes_ by that order.
    ASSERT_EQ(served->size(), 2u);
    bytes_ = std::move(*served);
  }

  // Does not serve the pictures itself. Call serve first with the same glyph keys, unless the
  // refusal is what the test is after.
  qv::Result<std::vector<Rgba>> draw(const json& values, double time_s, const qv::StepClock& clock) {
    return qv::test::apply_node(gpu(), *node_, source_, size, values, time_s, clock);
  }

  // GPU pixels against the twin. Tolerance: 0.02 absolute plus 0.02 of the
  // value: the glyph tiles and the source are read through the GPU's
  // filtering, whose weights are coarser than the twin's floats; pixels on a
  // decision edge are skipped.
  void check(const std::vector<Case>& cases) {
    // The first callback readies a case and returns its source, the second gives the twin's pixels
    // for it. The second reads bytes_, so it depends on the first having run for the same case.
    qv::test::expect_cases_match_twin(
        gpu(), *node_,
        [&](const Case& c) -> const qv::Target& {
          // Served anew for each case because glyphSet, glyphOrder and accentChars are part of the
          // host requests and so can change the tiles.
          serve(c.values);
          return source_;
        },
        size, cases, {0.02f, 0.02f, size.width * size.height / 4},
        [&](const auto& in) -> std::optional<std::vector<gs::model::Pixel>> {
          const qv::params::Params& p = in.params;
          const qv::StepClock clock = qv::test::clock_of(in.c.moves);
          auto moves = qv::motion::moves_block(p, clock, "glyphStudio");
          auto tiles = gs::model::Tiles::from_bytes(bytes_[0], bytes_[1]);
          // The glyph counts are read from the head of the served tiles, since the case's values
          // name a glyph set but not how many glyphs it yields.
          auto part = qv::pictures::split_part(bytes_[0]);
          if (!moves.ok() || !tiles || !part.ok()) return std::nullopt;
          // The order is fixed: soft reads the geometry's layout and size, and pack reads both
          // results. Size, clock and time must be those of the GPU draw, or the grids drift apart.
          const gs::Geometry g = gs::geometry(p, size, clock, in.c.time_s);
          const auto soft = gs::soft(p, g);
          const auto block = gs::pack(p, g, soft, part->head["head"]["count"].get<double>(),
                                      part->head["head"]["accentCount"].get<double>());
          auto want = gs::model::render(block, g, soft, *moves, gs::model::Picture{size.width, size.height, pixels_},
                                        *tiles);
          // A node and a twin that both gave a blank frame would agree, so at least one sure pixel
          // must differ from the first one.
          EXPECT_TRUE(std::ranges::any_of(want, [&](const auto& w) { return !w.fragile && w.rgba != want[0].rgba; }))
              << "the picture is not one flat colour";
          return want;
        });
  }

  // The pictures of the last serve call, tiles then ink boxes. The next call replaces both.
  std::vector<std::string> bytes_;
};

// The glyphs arrive as two host pictures, so the node must give no atlas request, here asked with
// empty values.
TEST_F(GlyphStudioNode, AnswersAsTheEngineAsks) {
  qv::test::expect_node_is(*node_, "glyphStudio", 102);
  qv::test::expect_host_kinds(*node_, {"glyphStudio.tiles", "glyphStudio.boxes"});
  EXPECT_FALSE(node_->atlas_request(json::object()));
}

// A case that moves gives its time in seconds after its values; the others draw at 0. The last row
// holds wrong types and a wrong letter case: 5 is no text, "red" is no list, "x" is no number and
// "Solid" is not "solid", so each falls back on both sides.
TEST_F(GlyphStudioNode, PixelsMatchTheTwin) {
  check({
      {"render defaults: digits on 9.45 px cells", with({})},
      {"small cells", cells({})},
      {"brick rows", cells({{"layout", "brick"}})},
      {"rings turning", cells({{"layout", "rings"}, {"turn", 0.3}}), 1.2},
      {"waves", cells({{"layout", "waves"}, {"bend", 4}, {"waveLength", 20}}), 0.7},
      {"flow along the soft field", cells({{"layout", "flow"}, {"bend", 6}, {"bendSoftness", 4}})},
      {"big glyphs on calm blocks", cells({{"bigGlyphs", 2}, {"calmLevel", 0.3}, {"cutLow", 0}})},
      {"edges as tone", cells({{"toneSource", "edges"}, {"cutLow", 0}})},
      {"tone and edges, tone curve", cells({{"toneSource", "both"}, {"exposure", 0.5}, {"contrast", 1.5}, {"gamma", 0.8},
                                            {"invert", true}, {"saturation", 0.3}})},
      {"squashed letters by ink box", cells({{"glyphSet", "letters"}, {"glyphShape", "squash"}, {"cellSize", 7}})},
      {"reading order with shuffles", cells({{"glyphOrder", "reading"}, {"shuffle", 1}, {"glyphSet", "ascii"}}), 0.4},
      {"random order, tone inks", cells({{"glyphOrder", "random"}, {"glyphInk", "tone"},
                                         {"inks", {"#ff0000", "#00ff00", "#0000ff"}}})},
      {"mix up and blend inks, size by tone", cells({{"mixUp", 2}, {"glyphInk", "blend"}, {"inks", {"#ffffff", "#ff8000"}},
                                                     {"sizeByTone", 1}, {"smallest", 0.4}})},
      {"glyph and photo inks", cells({{"glyphInk", "glyph"}, {"inks", {"#ff0000", "#00ffff"}}, {"glyphSet", "blocks"}})},
      {"photo ink", cells({{"glyphInk", "photo"}, {"glyphSet", "shapes"}})},
      {"fills under, rounded with a gap", cells({{"fills", true}, {"fillFrom", 0.2}, {"gap", 1}, {"corners", 0.6},
                                                  {"fillInk", "blend"}})},
      {"knockout fills", cells({{"fills", true}, {"fillFrom", 0}, {"fillMode", "knockout"}, {"fillInk", "random"}})},
      {"solid fills, photo ink", cells({{"fills", true}, {"fillFrom", 0}, {"fillMode", "solid"}, {"fillInk", "photo"}})},
      {"boxes in the glyph colour", cells({{"boxes", true}, {"boxFrom", 0.1}, {"boxInk", "glyph"}, {"boxLine", 1}})},
      {"accent keys with accent letters", cells({{"accentShare", 0.5}, {"accentAs", "key"}, {"accentChars", "AB"},
                                                 {"accents", {"#ffcc00", "#00ccff"}}})},
      {"accent blocks and solid blocks", cells({{"accentShare", 0.4}, {"accentAs", "block"}, {"solidBlocks", 0.2}})},
      {"accent glyphs", cells({{"accentShare", 0.6}, {"accentChars", "#"}})},
      {"patterns, follow form, scan lines, gain", cells({{"glyphSet", "patterns"}, {"followForm", 0.8}, {"scanlines", 0.7},
                                                         {"scanlineCount", 9}, {"emissiveGain", 3}})},
      {"sprites on transparent paper", cells({{"glyphSet", "sprites"}, {"transparent", true}, {"cellSize", 8}})},
      {"cut band", cells({{"cutLow", 0.3}, {"cutHigh", 0.8}, {"variation", 5}})},
      {"pixel scale 2", cells({{"__pixelScale", 2}, {"cellSize", 6}})},
      {"drift along the loop", cells({{"drift", 4}}), 2.5},
      {"unreadable values fall back", cells({{"paper", 5}, {"inks", "red"}, {"cellHeight", "x"}, {"layout", 3},
                                             {"glyphSize", "big"}, {"fillMode", "Solid"}})},
  });
}

// Moves travel in the step clock and not in the effect's values, so each row carries its moves
// block after the time.
TEST_F(GlyphStudioNode, MovesPixelsMatchTheTwin) {
  using qv::test::moves_block;
  check({
      {"moves: a swell of sonar rings", cells({}), 0, moves_block({1, 1, 0, 0}, {{7, 2, 2, 1}, {0.25f, 0, 0, 0}})},
      {"moves: a shift on the contour field", cells({}), 0, moves_block({1, 1, 1, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
  });
}

TEST_F(GlyphStudioNode, RefusesFramesWithoutItsPictures) {
  // Nothing has been served to this node yet, and the first picture it misses is the tiles.
  auto none = draw(with({}), 0, {});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.message(), "glyphStudio: the tiles: the host has not drawn it yet");

  // Run here only for the bytes: node_ now holds both pictures, so the partly filled states below
  // need a second node.
  serve(with({}));
  auto fresh = qv::node(gpu(), "glyphStudio");
  auto tiles = qv::HostPicture::from_bytes(
      gpu(), std::span<const std::byte>(reinterpret_cast<const std::byte*>(bytes_[0].data()), bytes_[0].size()));
  ASSERT_TRUE(tiles.ok());
  // Slot 0 takes the tiles. Slot 1 stays empty, so the refusal must now name the ink boxes.
  fresh->use_host_picture(0, std::move(*tiles));
  auto half = qv::test::apply_node(gpu(), *fresh, source_, size, with({}), 0, {});
  ASSERT_FALSE(half.ok());
  EXPECT_EQ(half.message(), "glyphStudio: the ink boxes: the host has not drawn it yet");

  // The buffer takes the place of the tiles in slot 0. The ink boxes are still absent, yet the
  // message speaks of the tiles, so slot 0 is looked at first.
  fresh->use_host_buffer(0, gpu().buffer(16, WGPUBufferUsage_Storage, "test.buffer"));
  auto buffer = qv::test::apply_node(gpu(), *fresh, source_, size, with({}), 0, {});
  ASSERT_FALSE(buffer.ok());
  EXPECT_EQ(buffer.message(), "glyphStudio: the tiles: the host handed a buffer, not a picture");
}

TEST_F(GlyphStudioNode, TransparentSourceGivesTransparentResultAndNanTimeIsZero) {
  serve(cells({}));
  // Colour without coverage: grey in r, g and b with alpha 0. The values do not ask for
  // transparent paper, yet neither the grey nor the paper may show in the result.
  const std::vector<Rgba> clear(size.width * size.height, Rgba{0.5f, 0.5f, 0.5f, 0});
  auto up = qv::test::upload_half(gpu(), size, clear, "test.glyphStudio.clear");
  ASSERT_TRUE(up.ok());
  auto got = qv::test::apply_node(gpu(), *node_, *up, size, cells({}), 0, {});
  ASSERT_TRUE(got.ok()) << got.message();
  EXPECT_TRUE(std::ranges::all_of(*got, [](const Rgba& p) { return p == Rgba{0, 0, 0, 0}; }));

  // The drift makes the grid depend on time; without it a bad time could go unnoticed. No new
  // serve is needed, because drift is not one of the glyph keys sent to the host.
  auto at_zero = draw(cells({{"drift", 5}}), 0, {});
  auto at_nan = draw(cells({{"drift", 5}}), std::numeric_limits<double>::quiet_NaN(), {});
  ASSERT_TRUE(at_zero.ok() && at_nan.ok());
  // Exact equality is fair here: both frames come from the same GPU with the same inputs, so the
  // twin's tolerance plays no part.
  EXPECT_EQ(*at_zero, *at_nan);
}

}  // namespace
