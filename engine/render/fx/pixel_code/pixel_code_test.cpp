/*
 * Drives the pixelCode node on a real GPU device and checks its refusals, its pixels and its
 * behaviour over a loop. The fixture opens the node, caches uploaded sources and wraps a draw,
 * while the tests supply the values. An atlas that fits those values has to be set before a draw
 * can succeed, so tests call give_atlas or set_glyph_atlas first. The largest test rebuilds the
 * node's parameter blocks on the CPU, runs the model over them and compares the two pictures pixel
 * by pixel.
 */
#include "render/fx/pixel_code/pixel_code.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plugin/pictures/atlas.h"
#include "plugin/pictures/atlas_testing.h"
#include "render/fx/pixel_code/params.h"
#include "render/fx/pixel_code/pass.h"
#include "render/fx/pixel_code/pixel_code_model.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/node_fixture.h"
#include "render/node/registry.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/packing.h"

namespace {

using nlohmann::json;
using qv::test::half;
using Rgba = qv::test::Rgba;
namespace pc = qv::fx::pixel_code;

// The output is this size in each draw; cases that pass another `from` change the source alone. It
// holds 32 x 24 = 768 pixels.
constexpr qv::Size size{32, 24};

// A ramp with a bright disc, a few corner pixels of another colour; `alpha`
// fades the right half.
std::vector<Rgba> source_pixels(qv::Size s, float alpha) {
  // Coordinates are fractions of the picture, so sources of different sizes show the same scene at
  // different sampling, which the canvas cases rely on.
  return qv::test::picture(s, [&](uint32_t x, uint32_t y) -> Rgba {
    const float u = static_cast<float>(x) / s.width, v = static_cast<float>(y) / s.height;
    float t = (u + v) * 0.5f;
    // Inside the disc the ramp is replaced by a flat 0.95, which gives the luma and edge masks a
    // sharp step to find.
    if (std::hypot(u - 0.6f, v - 0.45f) < 0.22f) t = 0.95f;
    // The test is strict: at width 32, x = 16 gives u = 0.5 and keeps alpha 1, so fading starts at
    // column 17. The colour is not scaled by alpha.
    const float a = u > 0.5f ? alpha : 1.0f;
    return {t, t * 0.6f + 0.2f * v, 1.0f - t, a};
  });
}

json defaults() { return qv::test::render_defaults("pixelCode"); }
// The cell size of 6 is merged before `over`, so a case can still replace it, as the 8-pixel cells
// in EdgeCases do.
json with(const json& over) { return qv::js::merge(qv::js::merge(defaults(), {{"cellSize", 6}}), over); }

using qv::test::as_bytes;

// Each test gets a new fixture object, so the node and the source cache start fresh and no atlas
// carries over from one test to the next.
class PixelCodeNode : public qv::test::NodeFixture {
 protected:
  void SetUp() override { open_node("pixelCode"); }

  // Uploads a source on first use and hands back the cached target afterwards. The reference stays
  // valid as more sources are added, because std::map does not move its elements.
  const qv::Target& source(qv::Size s, float alpha) {
    const auto k = std::make_tuple(s.width, s.height, alpha);
    auto it = sources_.find(k);
    if (it == sources_.end()) {
      // The upload check is an EXPECT because a gtest ASSERT returns void and cannot be used in a
      // function that returns a value.
      auto up = qv::test::upload_half(gpu(), s, source_pixels(s, alpha), "test.pixelCode.source");
      EXPECT_TRUE(up.ok()) << up.message();
      it = sources_.emplace(k, std::move(*up)).first;
    }
    return it->second;
  }

  // Asks the node what atlas these values need, draws exactly that and hands it over. Later draws
  // may change other settings freely, as long as the atlas request stays the same.
  void give_atlas(const json& values) {
    auto set = node_->set_glyph_atlas(gpu(), as_bytes(qv::test::drawn_atlas(*node_->atlas_request(values)).bytes));
    ASSERT_TRUE(set.ok()) << set.message();
  }

  // Runs one step and returns the pixels or the node's error, so tests can check refusals as well
  // as pictures. `from` and `alpha` choose the source.
  qv::Result<std::vector<Rgba>> draw(const json& values, double time_s = 0, const qv::StepClock& clock = {},
                                     qv::Size from = size, float alpha = 1.0f) {
    return qv::test::apply_node(gpu(), *node_, source(from, alpha), size, values, time_s, clock);
  }

  std::map<std::tuple<uint32_t, uint32_t, float>, qv::Target> sources_;
};

TEST_F(PixelCodeNode, RegistryAnswersWithTheNode) {
  qv::test::expect_node_is(*node_, "pixelCode", 70);
  const auto request = node_->atlas_request(defaults());
  ASSERT_TRUE(request.has_value());
  // JSON arrays compare element by element, so the order of the eleven glyphs is checked along
  // with the set.
  EXPECT_EQ((*request)["glyphs"], json({"0", "1", "X", "S", "G", "8", ">", "+", "-", "\u00b7", "."}));
  EXPECT_EQ((*request)["tileSize"], 96);
  EXPECT_EQ((*request)["weight"], 700);
  EXPECT_EQ(defaults().size(), 53u);
}

TEST_F(PixelCodeNode, TheHostsAtlasMustMatchTheParameters) {
  // This draw has to come before any atlas is set, or the message for a missing atlas could not
  // appear.
  auto none = draw(with({}));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.message(), "pixelCode: no glyph atlas (the host draws it)");
  const json request = *node_->atlas_request(with({}));
  // Each row changes one key of a matching request, so every one of the four is shown to cause the
  // refusal by itself.
  for (const auto& [key, value] : {std::pair<const char*, json>{"weight", 400}, {"layout", "stretch"},
                                   {"tileSize", 64}, {"glyphs", json::array({"0", "1"})}}) {
    json other = request;
    other[key] = value;
    // Setting a mismatched atlas succeeds; the mismatch is reported by the draw, which is where
    // the values are known.
    ASSERT_TRUE(node_->set_glyph_atlas(gpu(), as_bytes(qv::test::drawn_atlas(other).bytes)).ok()) << key;
    auto failed = draw(with({}));
    ASSERT_FALSE(failed.ok()) << key;
    EXPECT_EQ(failed.message(), "pixelCode: the host's atlas is for other glyphs, weight, layout or tile size") << key;
  }
  // With a matching atlas in place, the refusal of the malformed moves below cannot be mistaken
  // for an atlas error. The plain draw after it shows that the node still works once it has
  // refused a step.
  give_atlas(with({}));
  qv::test::expect_moves_refused(draw(with({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}})),
                                 "pixelCode");
  auto fine = draw(with({}));
  ASSERT_TRUE(fine.ok()) << fine.message();
  for (const Rgba& p : *fine)
    for (float v : p) ASSERT_TRUE(std::isfinite(v));
}

// GPU pixels against the CPU model of the analysis and the composite.
// Tolerance: 4e-3 absolute plus 4e-3 of the value (binary16 output; the
// platform pow, sqrt and sRGB curve differ in the last float bits, and the
// GPU's linear atlas filter keeps fewer weight bits).
TEST_F(PixelCodeNode, PixelsMatchTheCpuModel) {
  // One comparison: the values, the time, the source's size and alpha, and an optional block of
  // moves. The canvas cases, where `from` differs from the output, keep alpha at 1 because the
  // model covers opaque sources only there.
  struct Case {
    const char* why;
    json values;
    double time_s = 0;
    qv::Size from = size;
    float alpha = 1.0f;
    std::optional<std::array<float, 68>> moves;
  };
  // Shared by several cases so that the dot plate is tested at equal size, over a faded source and
  // on canvases. In the canvas cases "__pixelScale" is output width over source width: 32 / 64 =
  // 0.5, 32 / 48 = 2/3 and 32 / 16 = 2.
  const json plate = {{"bgPatternOpacity", 0.8}, {"bgPatternSize", 5}};
  const std::vector<Case> cases = {
      {"render defaults", defaults()},
      {"small cells", with({})},
      {"dot plate", with(plate)},
      {"mask none, inverted", with({{"maskMode", "none"}, {"maskInvert", true}})},
      {"highlights", with({{"maskMode", "highlights"}, {"maskThreshold", 0.5}})},
      {"shadows, inverted", with({{"maskMode", "shadows"}, {"maskThreshold", 0.4}, {"maskInvert", true}})},
      {"midtones", with({{"maskMode", "midtones"}, {"maskThreshold", 0.6}})},
      {"colorful", with({{"maskMode", "colorful"}, {"maskThreshold", 0.5}})},
      {"edges", with({{"maskMode", "edges"}, {"maskThreshold", 0.05}})},
      {"binary, multi colours, dividers", with({{"charSet", "binary"}, {"colorMode", "multi"},
                                               {"dividerThickness", 1}, {"dividerOpacity", 0.6}})},
      {"alpha set, mono, glow", with({{"charSet", "alpha"}, {"colorMode", "mono"}, {"glowStrength", 1.5},
                                     {"emissiveGain", 3}})},
      {"custom set, opacity range", with({{"charSet", "custom"}, {"customChars", "AB#"}, {"opacityMin", 0.3},
                                         {"opacityMax", 0.6}, {"gamma", 2}, {"brightness", 10}})},
      {"blocks churning", with({{"blockVariety", 1}, {"blockFlow", 3}, {"flickerRate", 2}}), 1.7},
      {"transparent over a faded source", with({{"transparent", true}, {"maskMode", "none"}}), 0, size, 0.4f},
      {"faded source, opaque layer", with(plate), 0, size, 0.02f},
      {"unreadable values", with({{"cellSize", "x"}, {"foreground", 7}, {"background", "#zz"},
                                  {"charBrightness", "bright"}, {"maskMode", 3}, {"opacityMax", nullptr}})},
      {"field ripple with the palette", with({{"fieldMode", "ripple"}, {"fieldPalette", "ember"}}), 0.6},
      {"field sweep, replace, gap", with({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.3},
                                          {"fieldGapStyle", "both"}}), 1.1},
      {"moves: a lift of sonar rings", with({}), 0, size, 1.0f,
       qv::test::moves_block({1, 1, 0, 0}, {{7, 2, 1, 1}, {0.25f, 0, 0, 0}})},
      {"moves with edges", with({}), 0, size, 1.0f,
       qv::test::moves_block({1, 1, 1, 0}, {{7, 2, 1, 2}, {0.25f, 0, 0, 0}})},
      {"canvas at twice the raster", with(qv::js::merge(plate, {{"cellSize", 3}, {"__pixelScale", 0.5}})), 0,
       {64, 48}},
      {"canvas split in two bands", with({{"cellSize", 4}, {"__pixelScale", 2.0 / 3.0}}), 0, {48, 36}},
      {"canvas below the raster", with(qv::js::merge(plate, {{"cellSize", 8}, {"__pixelScale", 2}})), 0, {16, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The character set and custom characters vary between cases, so each one draws its own atlas
    // before the node is asked to draw.
    const json request = *node_->atlas_request(c.values);
    const std::string& bytes = qv::test::drawn_atlas(request).bytes;
    ASSERT_TRUE(node_->set_glyph_atlas(gpu(), as_bytes(bytes)).ok());
    qv::StepClock clock;
    // The same clock feeds the node's draw and the moves block packed for the model below, so both
    // see the same moves.
    clock.moves = c.moves;
    auto got = draw(c.values, c.time_s, clock, c.from, c.alpha);
    ASSERT_TRUE(got.ok()) << got.message();

    auto parts = qv::split_atlas_bytes(as_bytes(bytes));
    ASSERT_TRUE(parts.ok());
    const auto* body = reinterpret_cast<const uint8_t*>(parts->body.data());
    // The model reads the very atlas bytes the node was given, so a difference in the pictures
    // cannot come from the glyph drawing.
    const std::vector<uint8_t> atlas_px(body, body + parts->body.size());
    const uint32_t cols = parts->head["cols"].get<uint32_t>(), rows = parts->head["rows"].get<uint32_t>();

    const qv::params::Params p = qv::params::Params::from_json(pc::key_names, c.values);
    // Equal sizes select the plain grid, a single slice and the model's direct composite; any
    // other size takes the canvas path for all three. These choices must agree, or the model would
    // describe another path than the node's.
    const bool same = c.from == size;
    const pc::Grid grid = same ? pc::grid_of(p, size.width, size.height)
                               : pc::canvas_grid_of(p, c.from.width, c.from.height);
    auto moves = qv::motion::moves_block(p, clock, "pixelCode");
    ASSERT_TRUE(moves.ok());
    pc::Blocks b;
    // The analysis is packed from the source's size and pack_params from the output's. It must be
    // filled before slices_for, which reads its band.
    b.analysis = pc::pack_analysis(p, grid, c.from.width, c.from.height);
    // The slice count follows from source pixels per output pixel, among other inputs. For the 48
    // x 36 canvas that is 1728 / 768 = 2.25 and two slices are expected; for 64 x 48 it is 3072 /
    // 768 = 4.
    const uint32_t slices = same ? 1
                                 : pc::slices_for(double(c.from.width) * c.from.height, double(size.width) * size.height,
                                                  grid.cell, b.analysis.band.y, grid.rows);
    // Pins the count, so that the case keeps testing a split even if the splitting rule changes.
    if (std::string(c.why) == "canvas split in two bands") {
      EXPECT_EQ(slices, 2u);
    }
    if (std::string(c.why) == "canvas at twice the raster") {
      EXPECT_EQ(slices, 4u) << "four canvas pixels an output pixel";
    }
    b.pc = pc::pack_params(p, size.width, size.height,
                           {double(cols), double(rows), double(pc::glyphs_of(p).size())}, false, 0, grid.columns,
                           grid.rows, c.time_s, moves->head.z);
    b.field = qv::motion::field_motion_block(p, false, c.time_s, 0);
    b.moves = *moves;
    const auto px = source_pixels(c.from, c.alpha);
    const auto cells = pc::model::analyse(px, c.from, b.analysis, slices);
    // The view holds a pointer to atlas_px, so the vector must outlive the model's draw.
    const pc::model::Atlas a{&atlas_px, parts->width, parts->height};
    auto want = pc::model::draw(px, c.from, size, cells, a, b, same);
    // An empty result means the model does not cover the settings; it fails the case here instead
    // of passing without a comparison.
    ASSERT_TRUE(want.has_value()) << "the model covers this case";
    const auto match = qv::test::expect_pixels_near(*got, *want, size.width, 4e-3f, 4e-3f);
    // With 768 output pixels the bound is 128: a case with that many fragile pixels fails, since
    // too little would be left to compare.
    EXPECT_LT(match.fragile, want->size() / 6) << "most pixels are compared";
  }
}

// Cells of 4 document pixels at a tiny pixel scale ask for a grid past the
// device's textures, and past a u32; the step fails with its own text and
// the node draws the next frame as before.
TEST_F(PixelCodeNode, AGridPastTheTextureLimitFailsTheStep) {
  give_atlas(with({}));
  const WGPULimits& limits = gpu().limits();
  // The limit is read from the device, so the expected text fits whatever GPU runs the test.
  const std::string tail =
      ") is larger than the GPU's pictures (" + std::to_string(limits.maxTextureDimension2D) + "); raise the cell size";
  const struct {
    double scale;
    std::string grid;
  } rows[] = {
      {0x1p-14, "131072x98304"},
      {0x1p-32, "34359738368x25769803776"},
  };
  auto before = draw(with({}));
  ASSERT_TRUE(before.ok()) << before.message();
  for (const auto& r : rows) {
    auto huge = draw(with({{"cellSize", r.scale}, {"__pixelScale", r.scale}}));
    ASSERT_FALSE(huge.ok()) << r.grid;
    EXPECT_EQ(huge.message(), "pixelCode: the cell grid (" + r.grid + tail);
  }
  auto after = draw(with({}));
  ASSERT_TRUE(after.ok()) << after.message();
  // Exact equality shows that the failed steps left nothing behind in the node that alters a later
  // frame.
  EXPECT_EQ(*after, *before);
}

TEST_F(PixelCodeNode, EdgeCases) {
  // One atlas serves the whole test, because none of the settings below changes what the node asks
  // the host for.
  give_atlas(with({}));
  // Mask mode none hits every pixel whatever "maskInvert" says.
  auto plain = draw(with({{"maskMode", "none"}}));
  auto inverted = draw(with({{"maskMode", "none"}, {"maskInvert", true}}));
  ASSERT_TRUE(plain.ok() && inverted.ok());
  EXPECT_EQ(*plain, *inverted);

  // 8-pixel cells: 4 x 3 cells; every site but the one of column 2, row 2
  // touches the last odd row, so only that row's cells stay single.
  const json solid = {{"maskMode", "none"}, {"cellSize", 8}, {"charBrightness", 0}, {"bgPatternOpacity", 0}};
  auto single = draw(with(qv::js::merge(solid, {{"blockVariety", 0}})));
  auto merged = draw(with(qv::js::merge(solid, {{"blockVariety", 1}})));
  ASSERT_TRUE(single.ok() && merged.ok());
  // Row 2 of the 8-pixel cells covers y = 16 to 23.
  for (uint32_t y = 16; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x)
      EXPECT_EQ((*merged)[y * size.width + x], (*single)[y * size.width + x]) << "last row (" << x << ", " << y << ")";
  // Without this check the loop above would also pass if no block merged anywhere.
  EXPECT_NE(*merged, *single) << "the other sites merge";

  // The loop closes; a time that is not finite counts as 0.
  const json moving = with({{"blockVariety", 0.6}, {"blockFlow", 2}, {"flickerRate", 3}, {"loopDuration", 2}});
  // Times 0 and 2 are the two ends of the 2 second loop and must match exactly, with no tolerance.
  // The draw at 0.9 guards against a picture that simply never moves.
  auto start = draw(moving, 0);
  auto seam = draw(moving, 2);
  auto mid = draw(moving, 0.9);
  auto nan = draw(moving, std::numeric_limits<double>::quiet_NaN());
  ASSERT_TRUE(start.ok() && seam.ok() && mid.ok() && nan.ok());
  EXPECT_EQ(*seam, *start);
  EXPECT_EQ(*nan, *start);
  EXPECT_NE(*mid, *start) << "glyphs and blocks churn within the loop";

  // Field turns and flips change the glyphs.
  auto turned = draw(with({{"fieldMode", "ripple"}, {"cellRotate", 1}, {"cellFlip", 1}, {"fieldScatter", 0.5}}), 0.4);
  // The CPU model gives nothing for turns, flips and scatter, so these settings are drawn here and
  // not in the model comparison.
  ASSERT_TRUE(turned.ok()) << turned.message();
  EXPECT_NE(*turned, *plain);
}

}  // namespace
