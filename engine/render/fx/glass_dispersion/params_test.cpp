/*
 * Checks the glass packing on the CPU alone: the key order, the fallbacks, the clamps and the
 * closing of the loop. Each test sends a JSON object through pack(), which fixes the output size
 * and takes the time, and then reads fields of the resulting block. Most comparisons are exact,
 * because the block still holds doubles at this point; only products with the loop phase get a
 * tolerance.
 */
#include "render/fx/glass_dispersion/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::blocks::GlassParams;
using qv::fx::glass_dispersion::key_names;

// The output is deliberately not square here, so a swap of width and height would show in the
// resolution.
GlassParams pack(const json& values, double t = 0) {
  return qv::test::loop_pack_of(key_names, qv::fx::glass_dispersion::pack_params, values, {40, 30}, t);
}

// Pins the total and three positions, so a key inserted, dropped or moved ahead of one of these
// makes the test fail.
TEST(GlassDispersionParams, KeysAreTheCommonOnesThenTheEffectsOwn) {
  qv::test::expect_key_list(key_names, 60, {{0, "moves"}, {35, "background"}, {59, "subjectStyle"}});
}

// An empty object makes every reader take its fallback; these literals must change together with
// those in pack_params.
TEST(GlassDispersionParams, MissingValuesTakeTheFixedFallbacks) {
  const GlassParams b = pack(json::object());
  EXPECT_EQ(b.bg.x, 0);
  EXPECT_EQ(b.bg.w, 1);
  EXPECT_EQ(b.resolution.x, 40);
  EXPECT_EQ(b.resolution.y, 30);
  EXPECT_EQ(b.gamma, 1);
  EXPECT_EQ(b.density, 1);
  EXPECT_EQ(b.maskThreshold, 0.06);
  EXPECT_EQ(b.streak, 4);
  EXPECT_EQ(b.refraction, 0.92);
  EXPECT_EQ(b.glossiness, 0.87);
  EXPECT_EQ(b.rainbowSheen, 0.54);
  EXPECT_EQ(b.sizeVar, 1.2);
  EXPECT_EQ(b.directionSign, 1);
  EXPECT_EQ(b.subjectStyle, 1);
  EXPECT_EQ(b.baseBrightness, 0.75);
  EXPECT_EQ(b.subjectBoxSize, 1.16);
  EXPECT_EQ(b.dotBrightness, 1.5);
  EXPECT_EQ(b.midGlass, 0.8);
  EXPECT_EQ(b.loGlass, 0.2);
  EXPECT_EQ(b.emissiveGain, 1);
  EXPECT_EQ(b.pixelScale, 1);
  EXPECT_EQ(b.shards, 3);
  EXPECT_EQ(b.sparkleSeed, 113) << "tick 0 at time 0";
}

TEST(GlassDispersionParams, ClampsCodesAndFallbacks) {
  // Each row gives the input, the field to read, the expected value and the reason shown on
  // failure. Rows set only the keys they are about, so the rest of the block comes from the
  // fallbacks.
  const qv::test::LaneRow<GlassParams> rows[] = {
      {{{"direction", "left"}}, &GlassParams::directionSign, -1, "only \"left\" blows left"},
      {{{"direction", "up"}}, &GlassParams::directionSign, 1, "any other text blows right"},
      {{{"direction", 5}}, &GlassParams::directionSign, 1, "a number blows right"},
      {{{"subjectStyle", "smooth"}}, &GlassParams::subjectStyle, 0, "slices"},
      {{{"subjectStyle", "Smooth"}}, &GlassParams::subjectStyle, 1, "texts compare exactly: voxels"},
      {{{"gamma", 0}}, &GlassParams::gamma, 1, "a zero gamma is one"},
      {{{"gamma", "2"}}, &GlassParams::gamma, 2, "texts read as script numbers"},
      {{{"blockSize", 2}}, &GlassParams::blockScale, 4, "at least four pixel scales"},
      {{{"blockSize", 2}, {"__pixelScale", 2}}, &GlassParams::blockScale, 8, "four pixel scales of 2"},
      {{{"blockSize", "x"}}, &GlassParams::blockScale, 15, "not a number: the fallback"},
      {{{"blockSize", "Infinity"}}, &GlassParams::blockScale, 15, "infinite: the fallback"},
      {{{"blockSize", 30}}, &GlassParams::blockScale, 30, "as given"},
      {{{"density", 3}}, &GlassParams::density, 1, "at most 1"},
      {{{"maskThreshold", 0}}, &GlassParams::maskThreshold, 0.01, "at least 0.01"},
      {{{"maskThreshold", 1}}, &GlassParams::maskThreshold, 0.99, "at most 0.99"},
      {{{"streak", 0.2}}, &GlassParams::streak, 1, "at least 1"},
      {{{"streak", 99}}, &GlassParams::streak, 24, "at most 24"},
      {{{"scatter", -1}}, &GlassParams::scatter, 0, "no negative scatter"},
      {{{"baseBrightness", 0}}, &GlassParams::baseBrightness, 0.1, "at least 0.1"},
      {{{"subjectBoxSize", 0}}, &GlassParams::subjectBoxSize, 0.15, "at least 0.15"},
      {{{"hiGlass", 9}}, &GlassParams::hiGlass, 1.5, "at most 1.5"},
      {{{"emissiveGain", -3}}, &GlassParams::emissiveGain, 0, "no negative gain"},
      {{{"emissiveGain", nullptr}}, &GlassParams::emissiveGain, 0, "null reads 0"},
  };
  // The lambda is needed because pack() has a default time argument, which a plain function
  // pointer would lose.
  qv::test::expect_lanes(rows, [](const json& v) { return pack(v); });
}

TEST(GlassDispersionParams, BackgroundColourAndOpacity) {
  const GlassParams white = pack({{"background", "#fff"}, {"backgroundOpacity", 4}});
  EXPECT_EQ(white.bg.x, 1);
  EXPECT_EQ(white.bg.z, 1);
  EXPECT_EQ(white.bg.w, 1) << "opacity at most 1";
  // Colour and opacity fail separately: the unreadable colour turns black, while the readable
  // opacity -1 is clamped to 0 and does not take its fallback of 1.
  const GlassParams odd = pack({{"background", "teal"}, {"backgroundOpacity", -1}});
  EXPECT_EQ(odd.bg.y, 0) << "not a hex colour: black";
  EXPECT_EQ(odd.bg.w, 0);
}

TEST(GlassDispersionParams, ScrollsAndSparkleTickCloseOverTheLoop) {
  // The default loop is 5 s: 18 sparkle ticks; 0.6 x 0.34 a second scrolls
  // the blocks once a loop.
  const json v = json::object();
  // Time 5 is the seam of the default loop. Exact equality with time 0 means that the phase wraps
  // to 0 there, since a phase of 1 would put the scroll a whole cycle ahead. Time 1.3 gives phase
  // 1.3 / 5 = 0.26.
  const GlassParams start = pack(v, 0), seam = pack(v, 5), mid = pack(v, 1.3);
  EXPECT_EQ(start.blockScroll, seam.blockScroll);
  EXPECT_EQ(start.sparkleSeed, seam.sparkleSeed);
  EXPECT_NEAR(mid.blockScroll, 1 * 0.26, 1e-12);
  EXPECT_NEAR(mid.voxelScroll, 1 * 0.26, 1e-12) << "0.35 x 0.34 x 5 = 0.595 rounds to one cycle";
  // 0.85 x 0.34 x 5 = 1.445 also rounds to one cycle, so three different rates share the same
  // scroll here.
  EXPECT_NEAR(mid.sparkleHueScroll, 1 * 0.26, 1e-12);
  EXPECT_NEAR(mid.sparkleSeed, 113 + 4 * 0.34, 1e-12) << "tick floor(0.26 x 18)";

  // At phase 0.26 the tick itself is still 4; the zero shimmer cancels it in the seed and leaves
  // the scrolls no cycles.
  const GlassParams frozen = pack({{"shimmerSpeed", 0}}, 1.3);
  EXPECT_EQ(frozen.sparkleSeed, 113);
  EXPECT_EQ(frozen.blockScroll, 0);
  EXPECT_EQ(frozen.sliceScroll, 0);
}

}  // namespace
