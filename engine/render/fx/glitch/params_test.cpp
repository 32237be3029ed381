/*
 * Checks the packed glitch block and the animated values against fixed numbers, on the CPU alone.
 * Both helpers read a JSON object through the effect's key list and run the animation with the
 * document loop off; one hands the values at time 0 on to the packer, the other returns them at a
 * chosen time. The animation tests rely on a loop of 5 seconds when no document loop is given.
 */
#include "render/fx/glitch/params.h"

#include <gtest/gtest.h>

#include <set>

#include "render/defaults/defaults.h"
#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::fx::glitch::key_names;

// The source is 40 by 30, so the resolution checks below depend on that size. A missing defaults
// object would arrive as JSON null, not stop the test here.
qv::blocks::GlitchParams pack(const json& values) {
  const qv::params::Params p = qv::params::Params::from_json(key_names, values);
  const json d = qv::defaults("glitch").value_or(nullptr);
  return qv::fx::glitch::pack_params(p, {40, 30}, qv::fx::glitch::animated_glitch(p, d, false, 0, 0));
}

qv::fx::glitch::Animated animated(const json& values, double t) {
  const qv::params::Params p = qv::params::Params::from_json(key_names, values);
  return qv::fx::glitch::animated_glitch(p, qv::defaults("glitch").value_or(nullptr), false, t, 0);
}

TEST(GlitchParams, KeysAreTheCommonOnesThenTheEffectsOwn) {
  qv::test::expect_key_list(key_names, 60, {{0, "moves"}, {35, "animAmount"}, {59, "stripHeight"}});
}

TEST(GlitchParams, PackingFallsBackAndClamps) {
  const auto empty = pack(json::object());
  EXPECT_EQ(empty.resolution.x, 40);
  EXPECT_EQ(empty.density, 0.62) << "the defaults object's density";
  EXPECT_EQ(empty.maxShift, 36);
  EXPECT_EQ(empty.colorBoost, 2.4);
  EXPECT_EQ(empty.seed, 7);
  EXPECT_EQ(empty.gamma, 1);
  EXPECT_EQ(empty.stripHeight, 4);
  EXPECT_EQ(empty.dragLength, 48);
  EXPECT_EQ(empty.maskPad, 28);
  EXPECT_EQ(empty.colorMode, 0) << "no colour mode reads as mono";
  EXPECT_EQ(empty.maskMode, 0);
  EXPECT_EQ(empty.fg.x, 1);
  EXPECT_EQ(empty.bg.x, 0);
  EXPECT_EQ(empty.loops.x, 8);
  EXPECT_EQ(empty.loops.y, 3);

  // Out-of-range numbers mixed with named choices: overflow 4 is cut to 1, the negative mask pad
  // and gain rise to 0, and the text gain reads as 1.
  const auto odd = pack({{"__pixelScale", 2}, {"stripHeight", 1}, {"dragLength", 3}, {"maxShift", 1}, {"overflow", 4},
                         {"maskPad", -3}, {"glitchGain", -1}, {"emissiveGain", "x"}, {"colorMode", "multi"},
                         {"maskMode", "edges"}, {"maskInvert", "yes"}, {"foreground", "#abc"}});
  EXPECT_EQ(odd.stripHeight, 2) << "at least the pixel scale";
  EXPECT_EQ(odd.dragLength, 8) << "at least four pixel scales";
  EXPECT_EQ(odd.maxShift, 4);
  EXPECT_EQ(odd.overflow, 1);
  EXPECT_EQ(odd.maskPad, 0);
  EXPECT_EQ(odd.glitchGain, 0);
  EXPECT_EQ(odd.emissiveGain, 1);
  EXPECT_EQ(odd.colorMode, 2);
  EXPECT_EQ(odd.maskMode, 5);
  EXPECT_EQ(odd.maskInvert, 1);
  EXPECT_EQ(odd.pixelScale, 2);
  EXPECT_NEAR(odd.fg.x, qv::test::linear_of_byte(0xaa), 1e-12);
  EXPECT_EQ(pack({{"colorMode", "original"}}).colorMode, 1);
}

TEST(GlitchParams, AnimateAloneStepsTheSeedThirtyTimesALoop) {
  // 300 samples over 5 seconds put about ten in each of the 30 steps. The set is ordered, so its
  // ends are the lowest and highest seed: 7 and 7 + 29 = 36.
  std::set<double> seeds;
  for (int i = 0; i < 300; ++i) {
    const auto a = animated({{"animate", true}, {"animAmount", 0}, {"seed", 7}}, i * (5.0 / 300));
    EXPECT_EQ(a.density, 0.62);
    EXPECT_EQ(a.max_shift, 36);
    seeds.insert(a.seed);
  }
  EXPECT_EQ(seeds.size(), 30u);
  EXPECT_EQ(*seeds.begin(), 7);
  EXPECT_EQ(*seeds.rbegin(), 36);
  EXPECT_EQ(animated({{"animate", true}}, 5).seed, 7) << "the loop seam returns to the start";
}

TEST(GlitchParams, WanderStaysInBoundsAndCloses) {
  // A density of 0.9 leaves only 0.1 of room above it, so the drift is tested against the upper
  // bound of 1.
  const json v = {{"animAmount", 1.5}, {"animSpeed", 2}, {"density", 0.9}};
  for (double t : {0.0, 0.7, 1.9, 3.3, 4.95}) {
    const auto a = animated(v, t);
    EXPECT_GE(a.density, 0.9) << "the drift only adds";
    EXPECT_LE(a.density, 1);
    EXPECT_GE(a.max_shift, 2);
    EXPECT_GE(a.color_boost, 0);
  }
  const auto start = animated(v, 0), seam = animated(v, 5);
  // The moved values may differ by a few rounding steps between time 0 and time 5, but the seed
  // must match exactly.
  EXPECT_DOUBLE_EQ(start.density, seam.density);
  EXPECT_DOUBLE_EQ(start.max_shift, seam.max_shift);
  EXPECT_DOUBLE_EQ(start.color_boost, seam.color_boost);
  EXPECT_EQ(start.seed, seam.seed);
}

}  // namespace
