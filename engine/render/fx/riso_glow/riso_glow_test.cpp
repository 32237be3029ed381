/*
 * Draws the "risoGlow" node on the GPU over a synthetic 24 by 24 picture and compares the pixels
 * with a CPU model fed from the same values. A case carries its values, time and moves; the
 * fixture packs them into uniform blocks, runs the model and hands its pixels to the comparison.
 * The model has a path for blocks at rest and a forward path for blocks that move, and the caller
 * has to ask for the one its cases take. The later tests check single properties: where a moved
 * block lands, sample weights, batching, state left between draws, and bad values.
 */
#include "render/fx/riso_glow/riso_glow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "render/defaults/defaults.h"
#include "render/fx/riso_glow/params.h"
#include "render/fx/riso_glow/riso_glow_model.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/js/js.h"
#include "render/node/block_testing.h"
#include "render/node/gpu_values.h"
#include "render/node/registry.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::fx::riso_glow::model::Rgba;

// Several tests count on this size: 24 divides by blocks of 3 and 8, and the literal 24s and row
// numbers below assume it.
constexpr qv::Size size{24, 24};

// Warm and cool ramps with a few edges, then a half-covered row and an
// uncovered row; values exact in binary16.
std::vector<Rgba> source_pixels(qv::Size s) {
  return qv::test::picture(s, [&](uint32_t x, uint32_t y) -> Rgba {
    const float t = static_cast<float>(x + size.width * y) / static_cast<float>(size.width * size.height);
    // The fractional part of 3.7 t is a sawtooth that falls from near 1 to 0 where t passes 1/3.7,
    // about 0.27, and its multiples, so green has sharp edges while red climbs slowly.
    const float g = t * 3.7f - std::floor(t * 3.7f);
    // A checker of 6-pixel squares, so tone edges fall inside blocks of 4 or 8 pixels as well as
    // between them.
    const float bright = (x / 6 + y / 6) % 2 == 0 ? 1.0f : 0.45f;
    const float a = y == 21 ? 0.5f : y == 22 ? 0.02f : 1.0f;
    return {t * bright, g * bright, (1.0f - t) * 0.6f * bright, a};
  });
}

using qv::test::moves_block;

json defaults() { return qv::test::render_defaults("risoGlow"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }
// The default look of the effects spec.
json house(const json& over = json::object()) {
  // The argument is merged last, so a case can override the values of this look as well as the
  // defaults.
  return qv::js::merge(with({{"blockSize", 4}, {"gap", 0}, {"inkA", "#211a13"}, {"inkB", "#3d3831"},
                             {"bgColor", "#efe8d8"}, {"inkStrength", 1.3}, {"warmSplit", 0}, {"driftX", 2},
                             {"driftY", 1}, {"blend", "normal"}, {"invert", true}, {"contrast", 14},
                             {"animate", false}}),
                       over);
}

using Case = qv::test::EffectCase;

class RisoGlowNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("risoGlow", size, source_pixels); }

  // Builds the uniform blocks for the model from the values, time and step clock of a case. The
  // loop position and the moves come from the same FrameStart, so both describe one moment.
  qv::fx::riso_glow::Blocks blocks_of(const json& values, double time_s, const qv::StepClock& clock) {
    const qv::params::Params p = qv::test::params_of(qv::fx::riso_glow::key_names, values);
    const qv::FrameStart start = qv::test::start_of(qv::fx::riso_glow::key_names, "risoGlow", values, time_s, clock);
    qv::fx::riso_glow::Blocks b;
    b.params = qv::fx::riso_glow::pack_params(p, size, start.loop, 1);
    // This has to follow pack_params, whose result replaces the whole block and would overwrite
    // the value taken from the moves.
    b.params.hdr.y = start.moves.head.z;
    qv::test::set_motion_blocks(b, p, start, time_s);
    return b;
  }

  // GPU pixels against the CPU model. Tolerance: 3e-3 absolute plus 4e-3 of
  // the value (binary16 targets keep 11 significant bits and the forward
  // path rounds after every blend; the platform pow, sin and cos may differ
  // in the last float bits); pixels on a decision edge are skipped.
  void check(const std::vector<Case>& cases, bool forward) {
    // The wind and wobble turn by the GPU's sine and cosine.
    qv::test::GpuValues values(gpu());
    qv::test::expect_cases_match_twin(
        gpu(), *node_, source_, size, cases, {3e-3f, 4e-3f, size.width * size.height / 6},
        [&](const auto& in) -> std::optional<std::vector<qv::fx::riso_glow::model::Pixel>> {
          const auto b = blocks_of(in.c.values, in.c.time_s, qv::test::clock_of(in.c.moves));
          // The model draw goes in as a callable, so settle decides when it runs. An empty result
          // means there is no model frame, and it is passed on instead of being compared.
          auto want = values.settle([&] { return qv::fx::riso_glow::model::draw(pixels_, size, b, forward); });
          if (!want) return std::nullopt;
          // Index 24 * 23 = 552 is the first pixel of the last row; its red value stands for the
          // paper.
          const float paper = want->pixels[size.width * 23].rgba[0];
          // Two blank frames would agree perfectly, so at least one pixel that is not fragile has
          // to differ from the paper before the match counts for anything.
          EXPECT_TRUE(
              std::ranges::any_of(want->pixels, [&](const auto& w) { return !w.fragile && w.rgba[0] != paper; }))
              << "the frame is not all paper";
          return want->pixels;
        });
  }
};

TEST_F(RisoGlowNode, RegistryAnswersRisoGlowWithTheNode) {
  qv::test::expect_node_is(*node_, "risoGlow", 56);
  EXPECT_FALSE(node_->reads_sound());
}

TEST_F(RisoGlowNode, RestingPixelsMatchTheCpuModel) {
  // The fields are label, values, time in seconds and moves, in that order; a case that leaves out
  // the later ones takes their defaults.
  const std::vector<Case> cases = {
      {"render defaults: additive glow on dark paper, plates sway", defaults(), 0.8},
      {"the default look: normal inks on light paper", house()},
      {"normal blending lays the light plate over the warm plate", with({{"blend", "normal"}, {"animate", false}})},
      {"inverted tones with a tone curve",
       with({{"invert", true}, {"gamma", 1.8}, {"contrast", 30}, {"brightness", -10}, {"animate", false}})},
      {"edge glow lifts the ink of edges", with({{"edgeGlow", 0.8}, {"animate", false}, {"emissiveGain", 3}})},
      {"warm split 0 and a large gap", with({{"warmSplit", 0}, {"gap", 3}, {"blockSize", 6}, {"animate", false}})},
      {"a gap above the block is clamped", with({{"gap", 9}, {"blockSize", 4}, {"animate", false}})},
      {"paper opacity 0: inks on transparent black", with({{"backgroundOpacity", 0}, {"animate", false}})},
      {"animate: stretch and ink accidents", with({{"animAmount", 1.2}, {"animSpeed", 2}}), 1.37},
      {"pixel scale 0.5: 2 x 2 samples", with({{"__pixelScale", 0.5}, {"blockSize", 2}, {"gap", 0.5}})},
      {"pixel scale 2", with({{"__pixelScale", 2}, {"blockSize", 10}, {"gap", 2}, {"driftX", 6}})},
      {"unreadable colours fall back", with({{"inkA", 7}, {"inkB", "nope"}, {"bgColor", nullptr}, {"animate", false}})},
  };
  // No case in this list sets scatter, wind, wobble or moves, so the model is asked for the path
  // at rest.
  check(cases, false);
}

TEST_F(RisoGlowNode, FieldPixelsMatchTheCpuModel) {
  // Fields, tone pump, settling and cascade are checked at times other than 0, so a frame that
  // ignored the clock would have a chance to show.
  const std::vector<Case> cases = {
      {"field ripple boosts the coverage",
       with({{"fieldMode", "ripple"}, {"fieldBlend", "modulate"}, {"fieldDrive", 0.7}, {"fieldScale", 2.4}}), 0.3},
      {"field contour with a shrinking gap",
       with({{"fieldMode", "contour"}, {"fieldGap", 0.5}, {"fieldGapStyle", "both"}, {"animate", false}}), 0.6},
      {"field sweep replaces the tone", with({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"animate", false}}),
       1.1},
      {"tone pump", with({{"tonePump", 0.9}, {"animate", false}}), 0.6},
      {"cells settle in", with({{"fieldMode", "ripple"}, {"cellSettle", 0.8}, {"loopDuration", 4}, {"animate", false}}),
       1.1},
      {"cascade front half way", with({{"fieldMode", "sweep"}, {"cascade", 1}, {"loopDuration", 4}, {"animate", false}}),
       1.6},
      {"field palette", with({{"fieldMode", "ripple"}, {"fieldPalette", "ember"}, {"animate", false}}), 0.2},
  };
  // The cases set fields but no scatter, wind, wobble or moves, so they too are compared with the
  // path at rest.
  check(cases, false);
}

TEST_F(RisoGlowNode, MovingPixelsMatchTheCpuModel) {
  // The cases with moves spell out the time 0 because the moves are the fourth field and cannot be
  // given without it.
  const std::vector<Case> cases = {
      {"scatter moves every block", with({{"scatterX", 3}, {"scatterY", 2}, {"animate", false}})},
      {"scatter on light paper, normal inks", house({{"scatterX", 5}, {"scatterY", 1}})},
      {"wind leans every block", with({{"windForce", 2.5}, {"windAngle", 30}, {"animate", false}})},
      {"scatter with the plates swaying", with({{"scatterX", 2}}), 0.9},
      {"scatter at pixel scale 0.5: 2 x 2 samples",
       with({{"scatterX", 2}, {"__pixelScale", 0.5}, {"blockSize", 3}, {"gap", 0}, {"animate", false}})},
      {"moves swell the blocks", with({{"animate", false}}), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 2, 0.9f}, {0.2f, 0, 0, 0}})},
      {"moves cut the blocks, normal inks", house(), 0, moves_block({1, 1, 0, 0}, {{7, 8, 4, 0.8f}, {0.6f, 0, 0, 0}})},
      {"sonar rings shift the blocks", with({{"animate", false}}), 0,
       moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.25f, 0, 0, 0}})},
      {"a marble shift in the shadows, a swell of sonar rings on the edges", with({{"animate", false}}), 0,
       moves_block({2, 1, 1, 0}, {{3, 7, 3, 1}, {0.4f, 0, 0, 0}, {6, 2, 2, 0.9f}, {0.25f, 0, 0, 0}})},
      {"edge light on moving blocks", with({{"edgeGlow", 0.7}, {"scatterY", 2}, {"animate", false}})},
      {"wobble sways every block", with({{"wobble", 2}, {"animate", false}}), 0.5},
      {"a fast wobble with scatter and a slanted wind",
       with({{"wobble", 3}, {"wobbleSpeed", 2.5}, {"scatterY", 2}, {"windForce", 1.5}, {"windAngle", 120}}), 1.3},
  };
  // Blocks here leave their places and may overlap, so the model has to take the forward path.
  check(cases, true);
}

TEST_F(RisoGlowNode, AMovedBlockLandsWhereTheModelPutsIt) {
  // One block, scattered on a wide paper: only its square is inked.
  const json values = with({{"blockSize", 8}, {"gap", 0}, {"scatterX", 6}, {"scatterY", 4}, {"animate", false},
                            {"inkStrength", 2}, {"driftX", 0}, {"driftY", 0}});
  // The forward draw also returns the list of cells with their moved centres, which the loop below
  // uses to find the pixels to look at.
  auto want = qv::fx::riso_glow::model::draw(pixels_, size, blocks_of(values, 0, {}), true);
  ASSERT_TRUE(want.has_value());
  // Blocks of 8 pixels without a gap give 24 / 8 = 3 columns and 3 rows, so 9 cells.
  ASSERT_EQ(want->cells.size(), 9u);
  auto got = draw(values, 0);
  ASSERT_TRUE(got.ok()) << got.message();
  int checked = 0;
  for (const auto& cell : want->cells) {
    if (!cell.drawn) continue;
    // A block at rest has its centre at 4, 12 or 20. A centre at 13.2 gives 4 + 8 * 1 = 12, which
    // differs, so the block has moved; a centre still at 12 would fail.
    EXPECT_NE(cell.x, 4 + 8 * std::floor(cell.x / 8)) << "the scatter moved the block";
    // The pixel at the moved centre shows ink, not paper.
    const int x = static_cast<int>(std::floor(cell.x)), y = static_cast<int>(std::floor(cell.y));
    // Scatter can push a centre outside the picture. This test has to come before the index is
    // formed, since a negative coordinate would wrap to a huge size_t.
    if (x < 0 || y < 0 || x >= 24 || y >= 24) continue;
    const size_t at = static_cast<size_t>(y) * 24 + static_cast<size_t>(x);
    // A fragile pixel sits on a decision edge, where GPU and model may rightly differ.
    if (want->pixels[at].fragile) continue;
    for (size_t k = 0; k < 4; ++k) EXPECT_NEAR((*got)[at][k], want->pixels[at].rgba[k], 4e-3) << x << ", " << y;
    ++checked;
  }
  // The loop skips cells for three reasons; this keeps the test from passing when nearly all of
  // them were skipped.
  EXPECT_GT(checked, 3);
}

TEST_F(RisoGlowNode, SubSamplesSumToTheWholePixel) {
  // Paper only (no ink, full coverage): the n x n weighted samples add up to
  // the paper colour itself.
  const json values = with({{"inkStrength", 0.2}, {"invert", true}, {"scatterX", 1}, {"__pixelScale", 0.25},
                            {"bgColor", "#808080"}, {"animate", false}, {"blockSize", 1}, {"gap", 0}});
  // Brightness 100 together with the inverted tone is what leaves the paper bare; the rest of the
  // values stay as above.
  const json blank = qv::js::merge(values, {{"inkStrength", 0.2}, {"brightness", 100}});
  auto got = draw(blank, 0);
  ASSERT_TRUE(got.ok()) << got.message();
  // The sRGB decoding of byte 128: 128 / 255 is 0.502, (0.502 + 0.055) / 1.055 is 0.528, and the
  // power 2.4 gives about 0.216 in linear light.
  const double grey = std::pow((128 / 255.0 + 0.055) / 1.055, 2.4);
  // Rows 0 to 19 are checked, 480 pixels. Rows 21 and 22 of the source have alpha below 1, so the
  // paper there need not be opaque.
  for (size_t i = 0; i < 20 * size.width; ++i) {
    EXPECT_NEAR((*got)[i][0], grey, 2e-3) << "pixel " << i;
    EXPECT_NEAR((*got)[i][3], 1, 2e-3) << "pixel " << i;
  }
}

TEST_F(RisoGlowNode, BatchesGiveTheSamePixelsAsOneBatch) {
  // 8 x 8 blocks of 3 pixels; 5 records fit one batch, so 4 cells per batch
  // and 16 batches.
  auto split = qv::fx::riso_glow::node_with_batch_limit(gpu(), 5 * 64);
  // Scatter lets blocks from different batches overlap, so the result depends on the batches
  // keeping the drawing order of a single batch.
  const json values = with({{"blockSize", 3}, {"gap", 0}, {"scatterX", 2}, {"scatterY", 3}, {"edgeGlow", 0.4}});
  // Every sub-sample reruns the batches.
  expect_same_pixels(*split, values, 0.4);
}

// The first three draws share one node, and their order is the test: rest, movement, rest again.
// State left behind by the moving draw would show in the third.
TEST_F(RisoGlowNode, RestAfterMovingAndBadValues) {
  const json still = with({{"animate", false}});
  auto before = draw(still, 0);
  auto moving = draw(with({{"animate", false}, {"wobble", 2}}), 0.5);
  auto after = draw(still, 0);
  // The results are dereferenced below, which needs all three draws to have succeeded.
  ASSERT_TRUE(before.ok() && moving.ok() && after.ok());
  EXPECT_NE(*moving, *before);
  // The comparison is exact, without tolerance, because the same node draws the same values twice.
  EXPECT_EQ(*after, *before) << "the forward part is dropped and the rest program draws again";

  auto at_nan = draw(defaults(), std::numeric_limits<double>::quiet_NaN());
  auto at_zero = draw(defaults(), 0);
  ASSERT_TRUE(at_nan.ok() && at_zero.ok());
  EXPECT_EQ(*at_nan, *at_zero) << "a time that is not finite draws as 0";

  // Here the moves arrive as a plain parameter value, not through the step clock as in the cases
  // above, and the draw has to be refused.
  qv::test::expect_moves_refused(draw({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, 0),
                                 "risoGlow");

  // These draws need to succeed, but their pixels are not checked. The value 1e300 is finite as a
  // double yet far beyond a 32-bit float, whose largest value is about 3.4e38.
  for (const json& hostile : {json{{"blockSize", -4}}, json{{"__pixelScale", -1}}, json{{"blockSize", 1e300}},
                              json{{"gap", "x"}, {"driftX", nullptr}}}) {
    auto r = draw(with(hostile), 0);
    EXPECT_TRUE(r.ok()) << hostile.dump() << ": " << r.message();
  }
}

}  // namespace
