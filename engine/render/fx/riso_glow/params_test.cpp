/*
 * Checks the parameter packing on the CPU, without a GPU. The tests build JSON values, send them
 * through the pack helper, and compare single lanes of the resulting block. They cover the
 * fallbacks for missing keys, a table of one-key cases for rounding and clamping, the whole-turn
 * motion counts, and grid counts under extreme pixel scales.
 */
#include "render/fx/riso_glow/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::fx::riso_glow::key_names;

// The defaults are a 16 by 8 output, a 5 second loop at its start, and one source texel per drawn
// pixel; expected numbers below depend on them.
qv::blocks::RisoGlowParams pack(const json& values, qv::Size size = {16, 8}, double loop_s = 5,
                                double progress = 0) {
  const qv::params::Params p = qv::params::Params::from_json(key_names, values);
  qv::motion::LoopClock clock;
  clock.loop = loop_s;
  clock.progress = progress;
  return qv::fx::riso_glow::pack_params(p, size, clock, 1);
}

// Pins the length of the list and the names at three positions, so inserting, removing or moving a
// key before one of these shows up here.
TEST(RisoGlowParams, KeyListHasTheCommonKeysThenTheOwn) {
  qv::test::expect_key_list(key_names, 56, {{0, "moves"}, {35, "animAmount"}, {55, "warmSplit"}});
}

TEST(RisoGlowParams, MissingValuesFallBack) {
  // An empty object supplies no key, so each number expected below is a fallback or is derived
  // from fallbacks.
  const auto p = pack(json::object());
  EXPECT_DOUBLE_EQ(p.inkA.x, qv::test::linear_of_byte(0xff));
  EXPECT_DOUBLE_EQ(p.inkA.y, qv::test::linear_of_byte(0x5f));
  EXPECT_DOUBLE_EQ(p.inkA.z, qv::test::linear_of_byte(0x38));
  EXPECT_EQ(p.inkA.w, 1);
  EXPECT_DOUBLE_EQ(p.inkB.x, qv::test::linear_of_byte(0xf7));
  EXPECT_DOUBLE_EQ(p.bg.x, qv::test::linear_of_byte(0x14));
  qv::test::expect_packed(p, {{"bg.w", 1}, {"riso0.x", 5, "block"}, {"riso0.y", 1, "gap"},
                              {"riso0.z", 1.05, "ink strength"}, {"riso0.w", 1, "warm split"}, {"riso1.x", 3},
                              {"riso1.y", 2}, {"riso1.z", 0, "a missing animate is off"},
                              {"riso1.w", 1, "a missing blend is additive"}, {"riso2.x", 1}, {"riso2.y", 0.5},
                              {"tone.z", 1}, {"tone.w", 0, "tone at rest"}, {"hdr.x", 1}, {"hdr.w", 1, "pixel scale"},
                              {"counts.x", 4, "ceil(16 / 5)"}, {"counts.y", 2, "ceil(8 / 5)"},
                              {"wander.z", 2, "the loop bound"}, {"printP.w", 1}});
}

// One case of the table. The two member pointers pick a vector of the block and then a lane in it,
// so a single loop can check any lane.
struct Row {
  const char* why;
  json values;
  double qv::blocks::V4::*lane;
  qv::blocks::V4 qv::blocks::RisoGlowParams::*vec;
  double expected;
};

TEST(RisoGlowParams, EachKeyReadsFallsBackAndClamps) {
  using P = qv::blocks::RisoGlowParams;
  using V = qv::blocks::V4;
  // The block cases follow the rounding: 1.2 rounds to 1 and is raised to the least of 2, 6.5
  // becomes floor(7.0) = 7, and 9 at scale 2 is 4.5 steps, rounded to 5 steps or 10 pixels.
  const Row rows[] = {
      {"a block of 1.2 becomes 2", {{"blockSize", 1.2}}, &V::x, &P::riso0, 2},
      {"a block rounds half up", {{"blockSize", 6.5}}, &V::x, &P::riso0, 7},
      {"a block at pixel scale 2 stays on the scale", {{"blockSize", 9}, {"__pixelScale", 2}}, &V::x, &P::riso0, 10},
      {"a block not a number is 5", {{"blockSize", "x"}}, &V::x, &P::riso0, 5},
      {"a negative gap is 0", {{"gap", -3}}, &V::y, &P::riso0, 0},
      {"ink strength 0.1 reads 0.2", {{"inkStrength", 0.1}}, &V::z, &P::riso0, 0.2},
      {"warm split clamps", {{"warmSplit", 3}}, &V::w, &P::riso0, 1},
      {"blend normal", {{"blend", "normal"}}, &V::w, &P::riso1, 0},
      {"blend false is additive", {{"blend", false}}, &V::w, &P::riso1, 1},
      {"blend empty is additive", {{"blend", ""}}, &V::w, &P::riso1, 1},
      {"blend 3 is normal", {{"blend", 3}}, &V::w, &P::riso1, 0},
      {"animate follows truthiness", {{"animate", "yes"}}, &V::z, &P::riso1, 1},
      {"speed is stored unchanged", {{"animSpeed", 12}}, &V::x, &P::riso2, 12},
      {"invert", {{"invert", 1}}, &V::z, &P::riso2, 1},
      {"edge glow clamps", {{"edgeGlow", -1}}, &V::w, &P::riso2, 0},
      {"gamma 0 reads 1", {{"gamma", 0}}, &V::z, &P::tone, 1},
      {"contrast turns the tone on", {{"contrast", 14}}, &V::w, &P::tone, 1},
      {"gamma 1.00001 leaves it off", {{"gamma", 1.00001}}, &V::w, &P::tone, 0},
      {"gain is at least 0", {{"emissiveGain", -2}}, &V::x, &P::hdr, 0},
      {"paper opacity clamps", {{"backgroundOpacity", 4}}, &V::w, &P::bg, 1},
      {"paper opacity not a number is 1", {{"backgroundOpacity", "?"}}, &V::w, &P::bg, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    // Each row packs afresh with its own keys alone, so no case depends on the one before it.
    const auto p = pack(r.values);
    EXPECT_DOUBLE_EQ((p.*(r.vec)).*(r.lane), r.expected);
  }
}

TEST(RisoGlowParams, TurnCountsAreWholeTurnsPerLoop) {
  const auto p = pack({{"animSpeed", 2}}, {16, 8}, 5, 0.25);
  const double tau = 2 * std::numbers::pi;
  // About 2.71 turns round to 3, and the next line's 2.07 round to 2.
  EXPECT_EQ(p.wander.x, std::floor(1.7 * 2 / tau * 5 + 0.5));
  EXPECT_EQ(p.wander.y, std::floor(1.3 * 2 / tau * 5 + 0.5));
  EXPECT_EQ(p.printP.x, std::max(1.0, std::floor(0.9 * 2 / tau * 5 + 0.5)));
  EXPECT_EQ(p.printP.y, std::floor(1.15 * 2 / tau * 5 + 0.5));
  EXPECT_EQ(p.printP.z, 11) << "1.1 x 2 x 5";
  EXPECT_EQ(p.hdr.z, 0.25) << "loop phase";
  // A rate of 0 must stay at 0 turns; the minimum of one turn applies only to rates above the rest
  // threshold.
  const auto still = pack({{"animSpeed", 0}});
  EXPECT_EQ(still.wander.x, 0) << "a speed of 0 holds the sway";
  // The held speed gives 1.1 * 0.1 * 5 = 0.55, which rounds to 1.
  EXPECT_EQ(still.printP.z, 1) << "the ticks still run at speed 0.1";
  // Speed 100 counts as 8, so 1.1 * 8 * 5 = 44.
  const auto fast = pack({{"animSpeed", 100}});
  EXPECT_EQ(fast.printP.z, 44) << "speed clamped to 8";
}

// Forward::draw casts the counts to integers and multiplies them into a cell total, so they must
// be finite, at least 1 and no larger than the output's extent, even for a negative, tiny or huge
// scale.
TEST(RisoGlowParams, CountsStayFiniteForHostileScales) {
  for (double s : {-2.0, 1e-300, 1e300}) {
    SCOPED_TRACE(s);
    const auto p = pack({{"__pixelScale", s}, {"blockSize", 5}}, {64, 32});
    EXPECT_TRUE(std::isfinite(p.counts.x) && p.counts.x >= 1 && p.counts.x <= 64);
    EXPECT_TRUE(std::isfinite(p.counts.y) && p.counts.y >= 1 && p.counts.y <= 32);
    EXPECT_TRUE(std::isfinite(p.riso0.x));
  }
}

}  // namespace
