/*
 * Checks the values `pack_params` writes into the uniform block, going from a JSON object of
 * options through `pack` to single block members. The cases cover the key list, the codes and
 * fallbacks of text and number options, and the clocks, with expected numbers worked out by hand.
 */
#include "render/fx/glitch_grid/params.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::fx::glitch_grid::key_names;

// Packs for a fixed 40 x 30 output at time `t`, so a test names just the options it is about and
// the rest take their fallbacks.
qv::blocks::GlitchGridParams pack(const json& values, double t = 0) {
  return qv::test::loop_pack_of(key_names, qv::fx::glitch_grid::pack_params, values, {40, 30}, t);
}

TEST(GlitchGridParams, KeysAreTheCommonOnesThenTheEffectsOwn) {
  qv::test::expect_key_list(key_names, 59, {{35, "animated"}, {58, "vibrancy"}});
}

TEST(GlitchGridParams, CodesAndFallbacks) {
  EXPECT_EQ(pack({{"cellSize", 2}}).grid0.x, 4) << "four pixel scales";
  EXPECT_EQ(pack({{"strokeWidth", 0.1}}).grid0.y, 0.5);
  EXPECT_EQ(pack({{"colorMode", "mono"}, {"colorTheme", "neon"}}).grid1.w, 3) << "mono wins";
  EXPECT_EQ(pack({{"colorMode", "multi"}, {"colorTheme", "neon"}}).grid1.w, 0);
  EXPECT_EQ(pack({{"colorMode", "original"}}).grid1.w, 1);
  EXPECT_EQ(pack({{"colorTheme", "vibrant"}}).grid1.w, 2);
  EXPECT_EQ(pack({{"patternMode", "blocks"}}).grid1.z, 3);
  EXPECT_EQ(pack({{"maskMode", "none"}}).mask0.x, -1);
  EXPECT_EQ(pack({{"maskThreshold", 2}}).mask0.y, 2) << "not clamped";
  EXPECT_EQ(pack({{"backgroundOpacity", 3}}).bg.w, 1);
  EXPECT_EQ(pack({{"foreground", "ink"}}).fg.x, 1) << "white ink";
  const auto scaled = pack({{"__pixelScale", 2}});
  EXPECT_EQ(scaled.mask0.w, 9 / 2.0) << "the cell in canvas pixels";
  EXPECT_EQ(scaled.grid2.w, 2);
}

// The expected values imply a 5 s loop: 2.0 s reads as 0.4, and 5.0 s wraps to phase 0. Whole
// turns per loop are what let the motion meet itself there without a jump.
TEST(GlitchGridParams, ClocksCloseOverTheLoop) {
  const auto still = pack({{"animated", false}}, 2.0);
  EXPECT_EQ(still.clock.x, 0);
  EXPECT_EQ(still.motion.z, 0);
  EXPECT_EQ(still.motion.w, 0);
  const auto moving = pack({{"animated", true}}, 2.0);
  EXPECT_NEAR(moving.clock.x, 0.4, 1e-12);
  EXPECT_NEAR(moving.motion.x, 2 * M_PI * 0.4 * 3, 1e-9) << "floor(3.5 x 5 / 2pi + 0.5) = 3 turns";
  EXPECT_NEAR(moving.motion.z, 0.1, 1e-12);
  EXPECT_NEAR(moving.motion.w, 10 * std::sin(2 * M_PI * 0.4), 1e-9);
  EXPECT_NEAR(pack({{"animated", true}}, 5.0).motion.x, 0, 1e-12);
}

}  // namespace
