/*
 * Checks the data hatching effect on the GPU against its CPU twin and against its own error
 * messages. Pictures and atlases are generated here, so the sides under comparison share exact
 * inputs. The seeded codes are compared by running the passes directly and reading back the glyphs
 * target, while still frames are compared through the complete node. Moving frames have no twin
 * and are checked for finite values and coverage.
 */
#include "render/fx/data_hatch/data_hatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/fx/data_hatch/data_hatch_model.h"
#include "render/fx/data_hatch/params.h"
#include "render/fx/data_hatch/pass.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/effect_testing.h"
#include "render/node/node_fixture.h"
#include "render/node/registry.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/motion.h"

namespace {

using nlohmann::json;
using qv::test::half;
using Rgba = qv::test::Rgba;
namespace dh = qv::fx::data_hatch;
namespace model = qv::fx::data_hatch::model;

// The sRGB curve to linear, with its straight part near black, so that encoding a decoded byte
// leads back to the same step.
float decode(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

// A picture of whole 8-bit sRGB steps (so the shaders' byte reading is
// exact), spread over every band, with a transparent corner.
model::Picture picture(qv::Size size, uint32_t salt = 0) {
  model::Picture p{size, {}};
  for (uint32_t y = 0; y < size.height; ++y) {
    for (uint32_t x = 0; x < size.width; ++x) {
      // The product of the two coarse block numbers breaks up the plain diagonal ramp. At x = 10,
      // y = 6 and salt 0 it is 70 + 78 + 2 x 2 x 17 = 216.
      const uint32_t k = (x * 7 + y * 13 + salt * 31 + (x / 5) * (y / 3) * 17) % 256;
      // The factors 3 and 5 wrap at 256, so the channels differ and the luma does not simply
      // follow k.
      const float r = decode(k / 255.0f), g = decode(((k * 3) % 256) / 255.0f), b = decode(((k * 5) % 256) / 255.0f);
      const float a = (x < 6 && y < 6) ? 0.0f : 1.0f;
      p.px.push_back({half(r), half(g), half(b), a});
    }
  }
  return p;
}

// RGBA8 atlas of 8 tiles of `tile` px on 3 x 3: glyph i a square whose side grows with i.
model::Atlas atlas_of(uint32_t tile) {
  // Nine tiles are allocated for eight glyphs; the last stays empty.
  model::Atlas a{3 * tile, 3 * tile, 3, 3, tile, std::vector<uint8_t>(9 * tile * tile * 4, 0)};
  for (uint32_t i = 0; i < 8; ++i) {
    // With a tile of 16 the half side runs from 1 for glyph 0 to 1 + 112 / 20 = 6 for glyph 7, so
    // the square stays within its tile and a wrong glyph index shows as a wrong size.
    const uint32_t ox = (i % 3) * tile, oy = (i / 3) * tile, half_side = 1 + i * tile / 20;
    for (uint32_t y = tile / 2 - half_side; y < tile / 2 + half_side; ++y)
      for (uint32_t x = tile / 2 - half_side; x < tile / 2 + half_side; ++x)
        for (int c = 0; c < 4; ++c) a.rgba[((oy + y) * a.width + ox + x) * 4 + c] = 255;
  }
  return a;
}

// The host's format as used here: one line of JSON, a newline, then the raw RGBA bytes. Glyphs and
// weight can be overridden to build an atlas the node must refuse.
std::string atlas_bytes(const model::Atlas& a, json glyphs = nullptr, int weight = 700) {
  if (glyphs.is_null()) glyphs = {"+", "*", "x", "+", "-", ".", "+", "-"};
  const json head = {{"cols", a.cols},     {"rows", a.rows},      {"width", a.width},     {"height", a.height},
                     {"glyphs", glyphs},   {"layout", "center"},  {"tileSize", a.tile},   {"weight", weight}};
  std::string out = head.dump() + "\n";
  out.append(reinterpret_cast<const char*>(a.rgba.data()), a.rgba.size());
  return out;
}

using qv::test::as_bytes;

// The 3 columns, 3 rows and 8 glyphs must match atlas_of(), or the twin would look up other tiles
// than the node. The clock stands at time 0 and the edge flag is off.
qv::blocks::HatchParams block_of(const json& values, qv::Size out, qv::Size src) {
  const qv::params::Params p = qv::params::Params::from_json(dh::key_names, values);
  const qv::motion::LoopClock clock = qv::motion::loop_clock(p, false, 0, 0);
  return dh::pack_params(p, out, clock, 3, 3, 8, src, false);
}

class DataHatchNode : public qv::test::NodeFixture {
 protected:
  void SetUp() override { open_node("dataHatch"); }

  qv::Target upload(const model::Picture& p) { return NodeFixture::upload(p.px, p.size); }

  qv::Result<std::vector<Rgba>> draw(const model::Picture& p, const json& values, qv::Size out = {},
                                     const qv::StepClock& clock = {}) {
    // An output width of 0 means the picture's own size.
    const qv::Target src = upload(p);
    return qv::test::apply_node(gpu(), *node_, src, out.width ? out : p.size, values, 0, clock);
  }

  // The glyphs pass's codes, read back: -1 for a skipped cell.
  std::vector<int> codes(const model::Picture& p, const json& values) {
    const qv::blocks::HatchParams block = block_of(values, p.size, p.size);
    dh::Programs programs = dh::make_programs(gpu());
    dh::Targets targets;
    dh::Blocks b;
    b.hatch = block;
    const qv::Target src = upload(p);
    const qv::Target out = gpu().target(p.size, "test.dataHatch.out");
    const model::Atlas a = atlas_of(16);
    auto atlas = gpu().upload({a.width, a.height}, WGPUTextureFormat_RGBA8Unorm,
                              std::as_bytes(std::span(a.rgba)), "test.dataHatch.atlas");
    EXPECT_TRUE(atlas.ok());
    const qv::wgpu::Sampler sampler = qv::linear_sampler(gpu());
    const qv::Size grid{static_cast<uint32_t>(block.cells.x), static_cast<uint32_t>(block.cells.y)};
    auto drawn = gpu().scoped([&]() -> qv::Result<void> {
      qv::Frame frame = gpu().frame();
      QV_TRY(dh::draw(gpu(), programs, targets, frame, src, out, grid, b, atlas->view.get(), sampler.get()));
      frame.submit();
      return {};
    });
    EXPECT_TRUE(drawn.ok()) << drawn.message();
    // The frame was submitted inside the scope above, so the target holds its result by now.
    auto bytes = qv::read_pixels(gpu(), *targets.glyphs);
    EXPECT_TRUE(bytes.ok());
    // A texel is four 32-bit floats, 16 bytes in all, which matches the layout of Rgba.
    std::vector<Rgba> texels(bytes->size() / 16);
    std::memcpy(texels.data(), bytes->data(), texels.size() * 16);
    std::vector<int> out_codes;
    // The fourth channel marks a skipped cell and the first holds the code.
    for (const Rgba& t : texels) out_codes.push_back(t[3] > 0.5f ? -1 : static_cast<int>(t[0]));
    return out_codes;
  }

};

TEST_F(DataHatchNode, RegistryAndAtlasChecks) {
  qv::test::expect_node_is(*node_, "dataHatch", 59);
  const model::Picture p = picture({24, 24});
  EXPECT_EQ(draw(p, json::object()).message(), "dataHatch: no glyph atlas (the host draws it)");
  const std::string other = "dataHatch: the host's atlas is for other glyphs, weight, layout or tile size";
  // The refused atlases differ from the accepted one in a single property, first the glyph list,
  // then the weight. Loading them succeeds; the mismatch is reported when a frame is drawn.
  ASSERT_TRUE(node_->set_glyph_atlas(gpu(), as_bytes(atlas_bytes(atlas_of(16), {"+"}))).ok());
  EXPECT_EQ(draw(p, json::object()).message(), other);
  ASSERT_TRUE(node_->set_glyph_atlas(gpu(), as_bytes(atlas_bytes(atlas_of(16), nullptr, 400))).ok());
  EXPECT_EQ(draw(p, json::object()).message(), other);
  ASSERT_TRUE(node_->set_glyph_atlas(gpu(), as_bytes(atlas_bytes(atlas_of(16)))).ok());
  EXPECT_TRUE(draw(p, json::object()).ok());
  EXPECT_EQ(draw(p, {{"gridSize", 30}}).message(), other) << "a new grid size wants a new tile";
  // The atlas no longer fits nothing but the moves here: the grid size is back at its default, so
  // the message must come from the moves without a block.
  auto moves = draw(p, {{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}});
  EXPECT_EQ(moves.message(), "dataHatch: sound moves are not ported");
}

TEST_F(DataHatchNode, PassesReplaceTheSerialWalk) {
  struct Row {
    qv::Size size;
    json values;
    uint32_t salt;
    const char* why;
  } rows[] = {
      {{48, 48}, {{"gridSize", 4}}, 0, "12 x 12 cells"},
      {{64, 40}, {{"gridSize", 4}}, 1, "16 x 10 cells"},
      {{61, 37}, {{"gridSize", 5}}, 2, "odd sizes, a partial last cell"},
      {{48, 48}, {{"gridSize", 4}, {"colorTheme", "backdrop"}}, 3, "shadow bars take no draw outside monochrome"},
      {{48, 48}, {{"gridSize", 4}, {"transparent", true}}, 4, "skipped cells take no draw"},
      {{32, 32}, {{"gridSize", 32}}, 5, "one cell"},
  };
  for (const Row& r : rows) {
    const model::Picture p = picture(r.size, r.salt);
    const std::vector<int> got = codes(p, r.values);
    // The block is built from the same values and size as in codes(), so both sides share the
    // grid, the mode and the plate setting.
    const std::vector<int> want = model::codes(model::floats_of(block_of(r.values, p.size, p.size)), p);
    ASSERT_EQ(got.size(), want.size()) << r.why;
    size_t drawn = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(got[i], want[i]) << r.why << ": cell " << i;
      // Codes from 2 up are those that took a draw; none, hatch and skipped cells do not count.
      drawn += want[i] >= 2;
    }
    // The picture of a single cell can hold one draw at most, so it is left out of this check.
    if (r.size.width > 32) {
      EXPECT_GT(drawn, 1u) << r.why << ": the walk draws";
    }
  }
}

TEST_F(DataHatchNode, StillFramesMatchTheTwin) {
  ASSERT_TRUE(node_->set_glyph_atlas(gpu(), as_bytes(atlas_bytes(atlas_of(16)))).ok());
  const model::Atlas a = atlas_of(16);
  struct Row {
    json values;
    const char* why;
  } rows[] = {
      {json::object(), "defaults"},
      {{{"colorTheme", "original"}}, "original colours"},
      {{{"colorTheme", "backdrop"}, {"stripeHeight", 0.5}}, "backdrop, thin bars"},
      {{{"transparent", true}}, "transparent plate"},
      {{{"hatchChar", "x"}, {"hudOffset", 0.25}, {"emissiveGain", 3}}, "x hatch, axis moved, gain"},
      {{{"gridSize", "x"}, {"barColorDark", "#zzzzzz"}, {"stripeHeight", "y"}}, "unreadable values"},
  };
  for (const Row& r : rows) {
    const model::Picture p = picture({48, 64}, 7);
    auto got = draw(p, r.values);
    ASSERT_TRUE(got.ok()) << r.why << ": " << got.message();
    const auto want = model::frame(model::floats_of(block_of(r.values, p.size, p.size)), p, a);
    // Absolute tolerance 0.004 and relative tolerance 0.01; the next check keeps fragile pixels to
    // a tenth, so that the comparison cannot pass by skipping the picture.
    const auto m = qv::test::expect_pixels_near(*got, want, p.size.width, 0.004f, 0.01f);
    EXPECT_LE(m.fragile, want.size() / 10) << r.why;
    // The last pixel serves as the reference colour, and a tenth of the twin's pixels must differ
    // from it in red by more than 0.02. A flat frame would otherwise match a flat twin and pass.
    const Rgba plate = (*got)[want.size() - 1];
    size_t marked = 0;
    for (const model::Pixel& px : want) marked += std::fabs(px.rgba[0] - plate[0]) > 0.02f;
    EXPECT_GT(marked, want.size() / 10) << r.why << ": bars and marks, not a bare plate";
  }
}

TEST_F(DataHatchNode, MovingAndCanvasFramesDraw) {
  ASSERT_TRUE(node_->set_glyph_atlas(gpu(), as_bytes(atlas_bytes(atlas_of(16)))).ok());
  const model::Picture p = picture({32, 32}, 9);
  struct Row {
    json values;
    qv::Size out;
    const char* why;
  } rows[] = {
      {{{"drift", 1}}, {}, "telemetry"},
      {{{"fieldMode", "ripple"}, {"fieldPalette", "ice"}}, {}, "field with its palette"},
      {{{"fieldMode", "flow"}, {"cellRotate", 0.5}, {"cellFlip", 0.5}}, {}, "turned and flipped marks"},
      {{{"__pixelScale", 2}, {"gridSize", 16}}, {64, 64}, "canvas mode, twice the canvas"},
      {{{"__pixelScale", 0.5}, {"gridSize", 6}}, {16, 16}, "canvas mode, half: sub-samples"},
      {{{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, {}, "sound moves: a lift"},
      {{{"moves", json::array({{{"area", "whole"}, {"mark", "shift"}}})}}, {}, "sound moves: a shift"},
  };
  for (const Row& r : rows) {
    qv::StepClock clock;
    // Sound moves need both the parameter and the block on the clock; with the parameter alone the
    // node returns an error.
    if (r.values.contains("moves")) {
      // The block names the mark by number, 1 for a lift and 3 for a shift, and must agree with
      // the word in the row.
      const float mark = r.values["moves"][0]["mark"] == "shift" ? 3 : 1;
      clock.moves = qv::test::moves_block({1, 1, 0, 0}, {{7, 2, mark, 1}, {0.25f, 0, 0, 0}});
    }
    auto got = draw(p, r.values, r.out, clock);
    ASSERT_TRUE(got.ok()) << r.why << ": " << got.message();
    size_t covered = 0;
    for (const Rgba& c : *got) {
      for (float ch : c) ASSERT_TRUE(std::isfinite(ch)) << r.why;
      covered += c[3] > 0.5f;
    }
    // The source is transparent only in a 6 x 6 corner, 36 of its 1024 pixels, so more than half
    // the output must stay covered even when marks move.
    EXPECT_GT(covered, got->size() / 2) << r.why;
  }
}

}  // namespace
