/*
 * Draws the crosshatch node on the GPU and holds its pixels against a CPU model, against a second
 * node that keeps no segment table, and against values known exactly. The fixture's check function
 * uploads a picture, has a shared helper draw each case, and packs the same step values into a
 * block for the model. The model gives no answer for shift moves, so those are covered by the
 * comparison of the two nodes. The exact cases use flat black and white sources, where the result
 * can be told without a model.
 */
#include "render/fx/crosshatch/crosshatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "render/fx/crosshatch/crosshatch_model.h"
#include "render/fx/crosshatch/params.h"
#include "render/fx/crosshatch/pass.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/node_fixture.h"
#include "render/node/registry.h"
#include "render/shared/motion/packing.h"

namespace {

using nlohmann::json;
using qv::fx::crosshatch::model::Rgba;
using qv::test::half;
using qv::test::moves_block;
using qv::test::upload_half;

// A dark-to-light ramp across with a coloured corner, a soft hill and a
// half-covered and an uncovered row; values exact in binary16.
std::vector<Rgba> source_pixels(qv::Size s) {
  return qv::test::picture(s, [&](uint32_t x, uint32_t y) -> Rgba {
    // Coordinates are taken at pixel centres, so at a width of 24 u runs from 0.021 to 0.979 and
    // never touches 0 or 1.
    const float u = (x + 0.5f) / s.width, v = (y + 0.5f) / s.height;
    // The cosine falls from about 1 at the top to about -1 at the bottom, so the bracket goes from
    // 1 to 0.2. At the right edge t is therefore near 0.83 in the top row and near 0.21 in the
    // bottom row.
    const float t = 0.05f + 0.8f * u * (0.6f + 0.4f * std::cos(v * 3.1f));
    float r = t, g = t * 0.95f, b = t * 0.8f;
    // In a 24 x 24 picture this covers columns 17 to 23 of rows 0 to 6.
    if (u > 0.7f && v < 0.3f) r = 0.7f, g = 0.15f, b = 0.1f;
    // With 24 rows, row 22 gets alpha 0.5 and row 23 alpha 0. The colour returned for them stays
    // non-zero, so a program that ignored alpha would show it.
    const float a = y + 2 == s.height ? 0.5f : y + 1 == s.height ? 0.0f : 1.0f;
    return {r, g, b, a};
  });
}

// The render defaults, which are also the house look.
json defaults() { return qv::test::render_defaults("crosshatch"); }
// A case names only the keys it changes, so a new render default moves each case that leaves that
// key out.
json with(const json& over) { return qv::js::merge(defaults(), over); }

using Case = qv::test::EffectCase;

class CrosshatchNode : public qv::test::NodeFixture {
 protected:
  void SetUp() override { open_node("crosshatch"); }

  // A failed draw comes back in the Result, so callers check ok() before they read pixels.
  qv::Result<std::vector<Rgba>> draw(const qv::Target& source, qv::Size out_size, const json& values, double time_s,
                                     const qv::StepClock& clock) {
    return qv::test::apply_node(gpu(), *node_, source, out_size, values, time_s, clock);
  }

  // GPU pixels against the CPU model. Tolerance: 3e-3 absolute plus 3e-3 of
  // the value (binary16 output; the platform pow and quotients may differ in
  // the last float bits); pixels that hang on a decision within a hair of
  // its edge are skipped, at most a quarter of them.
  void check(const std::vector<Case>& cases, qv::Size source_size = {24, 24}, qv::Size out_size = {24, 24}) {
    const std::vector<Rgba> pixels = source_pixels(source_size);
    auto source = upload_half(gpu(), source_size, pixels, "test.crosshatch.source");
    ASSERT_TRUE(source.ok()) << source.message();
    // Equal sizes mean the raster programs; a difference in either dimension means canvas. The
    // default of 24 x 24 on both sides is raster.
    const bool canvas = source_size.width != out_size.width || source_size.height != out_size.height;
    // The third number is the limit of skipped pixels: 144 for a 24 x 24 output, 64 for 16 x 16.
    // Without it a model that marked every pixel fragile would pass.
    qv::test::expect_cases_match_twin(
        gpu(), *node_, *source, out_size, cases, {3e-3f, 3e-3f, out_size.width * out_size.height / 4},
        [&](const auto& in) {
          // The block's resolution is the output's for canvas and the source's for raster, where
          // both are the same. The document loop is passed as off.
          auto block = qv::fx::crosshatch::pack_params(in.params, canvas ? out_size : source_size, false, canvas,
                                                       in.start.time_s, 0);
          // The packer leaves src at zero, and the canvas model needs the source's own size there.
          if (canvas) block.src = {double(source_size.width), double(source_size.height), 0, 0};
          // The needs-edge lane is also left to the caller, and follows head.z of the case's moves
          // block.
          block.style.w = in.start.moves.head.z > 0.5 ? 1 : 0;
          // This is the same boundary as in slot_for: a scale of exactly 1 draws without
          // sub-samples.
          const bool footprint = qv::motion::pixel_scale_of(in.params) < 1;
          return qv::fx::crosshatch::model::draw(pixels, source_size, out_size, canvas, footprint, block,
                                                 in.start.moves);
        });
  }
};

// The 56 equals the length of the key list checked in the parameter tests.
TEST_F(CrosshatchNode, RegistryAnswersCrosshatchWithTheNode) {
  qv::test::expect_node_is(*node_, "crosshatch", 56);
}

TEST_F(CrosshatchNode, PixelsMatchTheCpuModel) {
  // Each case is a label and step values, then an optional time in seconds. Line spacing is max(4,
  // 18 - 1.7 * density) times the pixel scale, so the named looks span 4.4 pixels (density 8) to
  // 10.35 (density 4.5). The animated ones run at 1.7 and 3.1 s because at time 0 the drift part
  // of the line offset is zero.
  const std::vector<Case> cases = {
      {"render defaults, the house look", defaults()},
      {"Banknote", with({{"angle", 45}, {"density", 8}, {"lineWidth", 0.55}, {"randomness", 0.05},
                         {"background", "#f3ecdc"}, {"foreground", "#33241a"}, {"contrast", 14}, {"gamma", 1.1},
                         {"backgroundOpacity", 1}, {"layers", 5}})},
      {"Hedcut", with({{"angle", 60}, {"density", 4.5}, {"layers", 3}, {"lineWidth", 0.8}, {"randomness", 0.12},
                       {"background", "#fbf8f1"}, {"foreground", "#1a1a1a"}, {"contrast", 26}, {"gamma", 1},
                       {"backgroundOpacity", 1}})},
      {"Scratchboard", with({{"angle", 90}, {"density", 7}, {"layers", 4}, {"lineWidth", 0.6}, {"randomness", 0.1},
                             {"background", "#070709"}, {"foreground", "#efece2"}, {"contrast", 20},
                             {"gamma", 1.15}, {"invert", true}, {"backgroundOpacity", 1}})},
      {"Phosphor Etch: Hand Redraw", with({{"angle", 75}, {"density", 6}, {"layers", 4}, {"lineWidth", 0.8},
                                           {"randomness", 0.18}, {"animate", true}, {"animSpeed", 0.7},
                                           {"animAmount", 0.35}, {"background", "#02080a"},
                                           {"foreground", "#5bffc8"}, {"contrast", 26}, {"gamma", 1.2},
                                           {"invert", true}, {"backgroundOpacity", 1}}), 1.7},
      {"Ballpoint: colour from picture", with({{"angle", 55}, {"density", 6}, {"layers", 4}, {"randomness", 0.22},
                                               {"colorInk", 0.9}, {"background", "#f4f0e4"},
                                               {"foreground", "#22304f"}, {"contrast", 16}, {"gamma", 1.05},
                                               {"backgroundOpacity", 1}, {"lineWidth", 0.7}})},
      {"Blueprint", with({{"angle", 90}, {"density", 5}, {"layers", 3}, {"lineWidth", 0.75}, {"randomness", 0.06},
                          {"background", "#173a6b"}, {"foreground", "#e9f1f8"}, {"contrast", 18}, {"gamma", 1.1},
                          {"invert", true}, {"backgroundOpacity", 1}})},
      {"one layer, no dropout", with({{"layers", 1}, {"randomness", 0}, {"lineWidth", 1.5}})},
      {"dropout 1 drops every segment", with({{"randomness", 1}})},
      {"ink glow 3, gain 2", with({{"inkGlow", 3}, {"emissiveGain", 2}, {"lineWidth", 1}, {"layers", 2}})},
      {"Hand Redraw at full amount", with({{"animate", true}, {"animAmount", 1.5}, {"animSpeed", 2}}), 3.1},
      {"pixel scale 2", with({{"__pixelScale", 2}, {"lineWidth", 2}})},
      {"pixel scale 0.5: 2 x 2 sub-samples", with({{"__pixelScale", 0.5}, {"lineWidth", 0.5}})},
      {"pixel scale 0.4: 3 x 3 sub-samples", with({{"__pixelScale", 0.4}, {"lineWidth", 0.4}})},
      {"unreadable values fall back", with({{"angle", "x"}, {"density", "x"}, {"layers", "x"}, {"lineWidth", "x"},
                                            {"foreground", 7}, {"background", "nope"}, {"gamma", "x"},
                                            {"randomness", "x"}, {"backgroundOpacity", "x"}})},
  };
  check(cases);
}

TEST_F(CrosshatchNode, CanvasProgramsReadTheSourceInItsOwnPixels) {
  // The factor from 12 to 24 matches the pixel scale of 2, and packing for canvas turns an inkGlow
  // of 1 into 2 output pixels. A scale of 2 draws without sub-samples.
  check({{"canvas at half the output's size", with({{"__pixelScale", 2}, {"lineWidth", 2}, {"inkGlow", 1}})},
         {"canvas, Hand Redraw", with({{"__pixelScale", 2}, {"animate", true}, {"animAmount", 1}}), 0.9}},
        {12, 12}, {24, 24});
  // Here the source is the larger side, and a scale of 0.5 brings in the canvas program with
  // sub-samples.
  check({{"canvas at twice the output's size", with({{"__pixelScale", 0.5}, {"lineWidth", 0.5}})}}, {32, 32},
        {16, 16});
}

// Shifts are left out because the model returns nothing for them; the table test below draws one
// instead.
TEST_F(CrosshatchNode, MovesPixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"moves: a swell widens the strokes", with({{"layers", 2}}), 0,
       moves_block({1, 0.7f, 0, 0}, {{7, 2, 2, 0.9f}, {0.25f, 0, 0, 0}})},
      {"moves: a cut on the edges", with({{"layers", 2}}), 0,
       moves_block({1, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}})},
  };
  check(cases);
}

// Each segment of each layer is worked out once into a table; the table's
// pixels are those of the programs that work every segment out in place,
// bit for bit, the shift moves (points walked off the table) included.
TEST_F(CrosshatchNode, TheTableOfSegmentsDrawsTheInPlacePixels) {
  // Both nodes share one GPU and one uploaded source, so a difference in the pixels comes from how
  // the segments are worked out.
  auto in_place = qv::fx::crosshatch::node_in_place(gpu());
  auto source = upload_half(gpu(), {24, 24}, source_pixels({24, 24}), "test.crosshatch.source");
  ASSERT_TRUE(source.ok()) << source.message();
  // The sets vary what the table's size and contents depend on: layer count, angle, dropout, line
  // offset through Hand Redraw, density, and a pixel scale on either side of 1.
  const std::vector<std::pair<json, double>> cases = {
      {defaults(), 0},
      {with({{"layers", 3}, {"angle", 30}, {"randomness", 0.3}, {"colorInk", 0.7}}), 0},
      {with({{"animate", true}, {"animAmount", 1.5}, {"animSpeed", 2}, {"inkGlow", 2}}), 3.1},
      {with({{"__pixelScale", 0.5}, {"lineWidth", 0.5}, {"animate", true}, {"animAmount", 0.8}}), 1.2},
      {with({{"__pixelScale", 2}, {"lineWidth", 2}, {"density", 10}}), 0},
  };
  const auto shift = moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.6f, 0, 0, 0}});
  // Five sets under two clocks make ten comparisons; the first clock is at its default and the
  // second carries the shift.
  for (const auto& clock : {qv::StepClock{}, qv::test::clock_of(shift)})
    for (const auto& [values, time_s] : cases) {
      // The draws run inside the callbacks whose passes are recorded, so their results are carried
      // out in optionals. The double dereference further down opens first the optional, then the
      // Result.
      std::optional<qv::Result<std::vector<Rgba>>> table, in;
      const auto table_passes = qv::test::pass_labels([&] { table.emplace(draw(*source, {24, 24}, values, time_s, clock)); });
      const auto in_passes = qv::test::pass_labels(
          [&] { in.emplace(qv::test::apply_node(gpu(), *in_place, *source, {24, 24}, values, time_s, clock)); });
      ASSERT_TRUE(table->ok()) << table->message();
      ASSERT_TRUE(in->ok()) << in->message();
      qv::test::expect_same_bits(**table, **in, values.dump());
      // The node falls back to drawing in place when a table would be too large, and then the bits
      // would agree without any table having been tested. The label shows that the table pass ran
      // in one node and not in the other.
      EXPECT_TRUE(qv::test::has_label(table_passes, "qvstudio.fx.crosshatch.hits")) << values.dump();
      EXPECT_FALSE(qv::test::has_label(in_passes, "qvstudio.fx.crosshatch.hits")) << values.dump();
    }
}

TEST_F(CrosshatchNode, ExactEdgeCases) {
  const qv::Size size{16, 16};
  const std::vector<Rgba> black(size.width * size.height, Rgba{0, 0, 0, 1});
  auto source = upload_half(gpu(), size, black, "test.crosshatch.source");
  ASSERT_TRUE(source.ok());
  const json base = {{"foreground", "#ffffff"}, {"background", "#000000"}, {"backgroundOpacity", 0},
                     {"gamma", 1},             {"contrast", 0},          {"brightness", 0}};

  // Dropout 1: every segment dropped, the paper exact and transparent.
  auto dropped = draw(*source, size, qv::js::merge(base, {{"randomness", 1}}), 0, {});
  ASSERT_TRUE(dropped.ok()) << dropped.message();
  // The comparison has no tolerance, so a trace of ink from a single kept segment fails it.
  for (const Rgba& p : *dropped) EXPECT_EQ(p, (Rgba{0, 0, 0, 0}));

  // White tones lie above every layer's threshold: bare paper, exact.
  const std::vector<Rgba> white(size.width * size.height, Rgba{1, 1, 1, 1});
  auto light = upload_half(gpu(), size, white, "test.crosshatch.white");
  ASSERT_TRUE(light.ok());
  // With opacity 1 the expected alpha is 1, which tells bare paper from a frame where nothing was
  // drawn.
  auto bare = draw(*light, size, qv::js::merge(base, {{"randomness", 0}, {"backgroundOpacity", 1}}), 0, {});
  ASSERT_TRUE(bare.ok()) << bare.message();
  for (const Rgba& p : *bare) EXPECT_EQ(p, (Rgba{0, 0, 0, 1}));

  // On black with no dropout the white ink over clear paper shows its
  // coverage in every channel: strokes opaque where inked, paper clear.
  auto strokes = draw(*source, size, qv::js::merge(base, {{"layers", 1}, {"randomness", 0}, {"lineWidth", 2}}), 0, {});
  ASSERT_TRUE(strokes.ok()) << strokes.message();
  int inked = 0;
  // The equalities are asked of partly covered pixels too, so the ink's colour has to come out
  // already multiplied by its coverage.
  for (const Rgba& p : *strokes) {
    EXPECT_EQ(p[0], p[3]);
    EXPECT_EQ(p[1], p[3]);
    EXPECT_EQ(p[2], p[3]);
    // Only full coverage counts, which keeps soft stroke edges out of the sum.
    if (p[3] == 1) ++inked;
  }
  // Strokes that fall exactly on pixel borders would ink half of the 256 pixels, 128. Strokes that
  // straddle pixels leave fewer at alpha 1, hence the wide bounds.
  EXPECT_GT(inked, 32) << "a 2-pixel stroke every 4 pixels";
  EXPECT_LT(inked, 160);

  // The step lists a lift while the clock stays at its default, and the helper expects the draw to
  // be refused.
  qv::test::expect_moves_refused(
      draw(*source, size, {{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, 0, {}), "crosshatch");
}

}  // namespace
