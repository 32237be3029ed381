/*
 * Checks the packing and the sizes without a GPU: values go in as JSON and single lanes of the
 * returned block are compared. The tests go from the key list and sizes through the defaults to
 * odd input and the loop, and the expected numbers are worked out by hand, so a changed constant
 * in the packer shows up here.
 */
#include "render/fx/rain_reveal/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/js/js.h"
#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::fx::rain_reveal::key_names;

// The default output of 1920 x 1080 simulates at 1024 x 576, and the expected lanes below rest on
// that height. Keys left out of values reach the packer as missing, so its own fallbacks are
// tested too.
qv::blocks::RainParams pack(const json& values, double t = 0, qv::Size out = {1920, 1080}) {
  return qv::test::loop_pack_of(key_names, qv::fx::rain_reveal::pack_rain_params, values, out, t);
}

json defaults() { return qv::test::render_defaults("rainReveal"); }

TEST(RainRevealParams, KeysAreTheCommonOnesThenTheEffectsOwn) {
  // The positions pinned here catch a key inserted or moved between them, which the count alone
  // would miss if another were dropped.
  qv::test::expect_key_list(key_names, 61, {{0, "moves"}, {35, "animAmount"}, {60, "transparent"}});
}

TEST(RainRevealParams, Sizes) {
  struct Row {
    qv::Size out, sim, emit;
    const char* why;
  } rows[] = {
      {{1920, 1080}, {1024, 576}, {512, 288}, "wide: 1024 across"},
      {{1080, 1920}, {576, 1024}, {288, 512}, "portrait swaps the roles"},
      {{48, 32}, {1024, 683}, {512, 341}, "a small output still simulates at 1024"},
      {{4000, 3}, {1024, 2}, {512, 2}, "at least 2 x 2"},
  };
  for (const Row& r : rows) {
    // Names the row in a failure, since the checks in the loop are the same for each.
    SCOPED_TRACE(r.why);
    const auto s = qv::fx::rain_reveal::rain_sizes(r.out);
    EXPECT_EQ(s.sim.width, r.sim.width);
    EXPECT_EQ(s.sim.height, r.sim.height);
    EXPECT_EQ(s.emit.width, r.emit.width);
    EXPECT_EQ(s.emit.height, r.emit.height);
  }
}

TEST(RainRevealParams, PacksTheRenderDefaults) {
  const auto p = pack(defaults());
  EXPECT_EQ(p.size.x, 1920);
  // size.w is the simulation's height, not the output's.
  EXPECT_EQ(p.size.w, 576);
  EXPECT_EQ(p.emit.x, 512);
  qv::test::expect_lanes_hold_defaults(
      p, "rainReveal",
      {{"emit.z", "threshold", 0.1}, {"emit.w", "softness", 0.5}, {"flags.x", "fromHighlights", 1}, {"flags.y", "fromShadows", 0},
       {"flags.z", "fromEdges", 0}, {"flags.w", "edgeBoost", 2.5}, {"motion.w", "emerge", 0.6}, {"life.x", "drip", 0.5},
       {"life.y", "streak", 1.2}, {"life.z", "bright", 1.1}, {"life.w", "follow", 0.3}, {"finish.y", "floor", 1},
       {"finish.w", "emissiveGain", 1}, {"timing.w", "seed", 1}});
  // Lanes whose defaults coincide, given apart so that a swapped lane fails.
  const json apart = qv::test::render_defaults(
      "rainReveal", {{"fromShadows", true}, {"floor", false}, {"emissiveGain", 3}, {"seed", 4}, {"softness", 0.25},
                     {"drip", 0.75}});
  // Highlights and shadows both default to what a swap with another switch could hide, so here the
  // floor is off and shadows are on.
  qv::test::expect_lanes_hold(pack(apart), apart,
                              {{"flags.x", "fromHighlights", 1}, {"flags.y", "fromShadows", 1},
                               {"flags.z", "fromEdges", 0}, {"finish.y", "floor", 0}, {"finish.w", "emissiveGain", 3},
                               {"timing.w", "seed", 4}, {"emit.w", "softness", 0.25}, {"life.x", "drip", 0.75}});
  EXPECT_EQ(p.motion.x, 0);
  // Compared within a few units in the last place, because the packer may round the same product
  // differently.
  EXPECT_DOUBLE_EQ(p.motion.y, 8 * std::numbers::pi / 180);
  EXPECT_DOUBLE_EQ(p.motion.z, 0.45 * 576);
  EXPECT_EQ(p.finish.z, 1.5) << "max(576 / 500, 1.5)";
  EXPECT_DOUBLE_EQ(p.timing.x, 2.5) << "the settle time";
  EXPECT_EQ(p.timing.y, 5);
  // Density 130 times 60.
  EXPECT_EQ(p.timing.z, 7800);
  EXPECT_EQ(p.ink.w, 1);
  EXPECT_EQ(p.ground.w, 1);
  EXPECT_EQ(p.wave.x, 3) << "floor(0.6 x 5 + 0.5)";
  EXPECT_EQ(p.loops.x, 9);
  EXPECT_EQ(p.loops.y, 4);
  EXPECT_EQ(p.loops.z, 1);
}

TEST(RainRevealParams, FallbacksAndClamps) {
  // Most entries break one rule each: 2000 * 60 = 120,000 drops pass the cap, softness 0 and drip
  // -1 fall under their floors, a seed of 2.5 rounds up to 3, and the text gain and colour cannot
  // be read.
  const auto odd = pack({{"density", 2000}, {"fromHighlights", 0}, {"fromShadows", 1}, {"fromEdges", true},
                         {"floor", 0}, {"softness", 0}, {"drip", -1}, {"emerge", -3}, {"seed", 2.5},
                         {"emissiveGain", "x"}, {"foreground", "nope"}, {"transparent", "yes"}, {"__pixelScale", 0.5}});
  EXPECT_EQ(odd.timing.z, 96000) << "held to 96,000 drops";
  EXPECT_EQ(odd.flags.x, 1) << "only false turns highlights off";
  EXPECT_EQ(odd.flags.y, 0) << "only true turns shadows on";
  EXPECT_EQ(odd.flags.z, 1);
  EXPECT_EQ(odd.finish.y, 1) << "only false turns the floor off";
  EXPECT_EQ(odd.emit.w, 0.001);
  EXPECT_EQ(odd.life.x, 0.0001);
  EXPECT_EQ(odd.motion.w, 0);
  EXPECT_EQ(odd.timing.w, 3);
  EXPECT_EQ(odd.finish.w, 1);
  // The fallback ink's red, as "nope" is no colour.
  EXPECT_EQ(odd.ink.x, 0.79);
  EXPECT_EQ(odd.ink.w, 0.5);
  // Transparency goes by truthiness, unlike the switches above, so the text "yes" clears the
  // ground's alpha.
  EXPECT_EQ(odd.ground.w, 0);
  const auto none = pack({{"density", 0}, {"fromHighlights", false}, {"floor", false}, {"seed", "x"}});
  // Zero is a valid density and is kept; only an unreadable one falls back, as the last check
  // shows.
  EXPECT_EQ(none.timing.z, 0);
  EXPECT_EQ(none.flags.x, 0);
  EXPECT_EQ(none.finish.y, 0);
  EXPECT_EQ(none.timing.w, 1);
  EXPECT_EQ(pack({{"density", "x"}}).timing.z, 7800);
}

TEST(RainRevealParams, TimingAndAnimation) {
  json v = defaults();
  // 1.2 + 2.5 = 3.7 is still inside the 5 s period, so nothing wraps.
  EXPECT_DOUBLE_EQ(pack(v, 1.2).timing.x, 3.7 - 0);
  EXPECT_DOUBLE_EQ(pack(v, 3.0).timing.x, 0.5) << "(3 + 2.5) mod 5";
  EXPECT_DOUBLE_EQ(pack(v, 8.0).timing.x, pack(v, 3.0).timing.x) << "the loop closes";
  v["animate"] = true;
  // The upper end of the amount's clamp, for the widest wander.
  v["animAmount"] = 1.5;
  // The two times lie one 5 s loop apart.
  const auto a = pack(v, 1.3), b = pack(v, 6.3);
  EXPECT_NE(a.timing.z, 7800) << "density wanders";
  // A tolerance of 0 works because the drop count is rounded to a whole number; drip is not
  // rounded, so the next check leaves room for float error.
  EXPECT_NEAR(a.timing.z, b.timing.z, 0) << "and closes over the loop";
  EXPECT_NEAR(a.life.x, b.life.x, 1e-9);
  // 0.2 is the packer's floor for animated brightness.
  EXPECT_GE(a.life.z, 0.2);
}

}  // namespace
