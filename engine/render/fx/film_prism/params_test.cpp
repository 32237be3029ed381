/*
 * Checks the packed film prism block member by member, without drawing anything. Each test hands a
 * few JSON values to pack, which adds the effect's registered defaults and a loop clock at a
 * chosen time. The cases cover the key order, the fallbacks and limits of single members, and the
 * way the wobble and the clocks meet again at the end of the loop.
 */
#include "render/fx/film_prism/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/defaults/defaults.h"
#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::fx::film_prism::key_names;

// Packs for a fixed 40 x 30 source at time `t` in seconds; an effect without registered defaults
// would be packed with a JSON null in their place.
qv::blocks::FilmPrismParams pack(const json& values, double t = 0) {
  const qv::params::Params p = qv::params::Params::from_json(key_names, values);
  const json d = qv::defaults("filmPrism").value_or(nullptr);
  return qv::fx::film_prism::pack_film_params(p, d, {40, 30}, qv::motion::loop_clock(p, false, t, 0));
}

TEST(FilmPrismParams, KeysAreTheCommonOnesThenTheEffectsOwn) {
  // Positions count from 0, so shadowTint at 60 is the last of the 61 keys.
  qv::test::expect_key_list(key_names, 61, {{35, "aberration"}, {60, "shadowTint"}});
}

TEST(FilmPrismParams, PackingFallsBackOnTheDefaults) {
  const auto b = pack({{"animAmount", 0}});
  EXPECT_EQ(b.prismLength, 45);
  EXPECT_DOUBLE_EQ(b.prismAngle, std::numbers::pi);
  EXPECT_EQ(b.prismSamples, 12);
  EXPECT_EQ(b.halationBlur, 12);
  EXPECT_EQ(b.maskMode, -1) << "\"none\" leaves the mask off";
  EXPECT_EQ(b.animateLeaks, 1);
  EXPECT_EQ(b.gamma, 1);
  EXPECT_EQ(b.emissiveGain, 1);
  EXPECT_EQ(b.lightLeakStyle, 0);

  // Each row is packed alone and checks one member. The aberration row also sets animAmount to 0,
  // since the wobble would otherwise scale the default of 4 it expects.
  const qv::test::LaneRow<qv::blocks::FilmPrismParams> rows[] = {
      {{{"prismSamples", 0.4}}, &qv::blocks::FilmPrismParams::prismSamples, 1, "rounded, at least one"},
      {{{"prismSamples", 100}}, &qv::blocks::FilmPrismParams::prismSamples, 24, "at most 24"},
      {{{"prismLength", -3}}, &qv::blocks::FilmPrismParams::prismLength, 0, "no negative trail"},
      {{{"halationBlur", 0.5}, {"__pixelScale", 2}}, &qv::blocks::FilmPrismParams::halationBlur, 4, "two pixel scales"},
      {{{"animateLeaks", 0}}, &qv::blocks::FilmPrismParams::animateLeaks, 1, "only false stops the leaks"},
      {{{"animateLeaks", nullptr}}, &qv::blocks::FilmPrismParams::animateLeaks, 1, "null animates"},
      {{{"animateLeaks", false}}, &qv::blocks::FilmPrismParams::animateLeaks, 0, "false"},
      {{{"lightLeakStyle", "animated"}}, &qv::blocks::FilmPrismParams::lightLeakStyle, 5, "drifting flares"},
      {{{"lightLeakStyle", 4}}, &qv::blocks::FilmPrismParams::lightLeakStyle, 0, "not a text"},
      {{{"maskMode", "edges"}}, &qv::blocks::FilmPrismParams::maskMode, 5, "edges"},
      {{{"emissiveGain", -2}}, &qv::blocks::FilmPrismParams::emissiveGain, 0, "no negative gain"},
      {{{"aberration", "Infinity"}, {"animAmount", 0}}, &qv::blocks::FilmPrismParams::aberration, 4,
       "not finite takes the default"},
  };
  qv::test::expect_lanes(rows, [](const json& v) { return pack(v); });
}

TEST(FilmPrismParams, WobbleAndLeakClocksCloseOverTheLoop) {
  const json v = {{"animSpeed", 1.5}};  // animAmount missing: wobbles at 0.5
  // The loop lasts 5 s, so `seam` is one whole loop after `start`, and `mid` is at 1.3 / 5 = 0.26
  // of it.
  const auto start = pack(v, 0), seam = pack(v, 5), mid = pack(v, 1.3);
  EXPECT_DOUBLE_EQ(start.halation, seam.halation);
  EXPECT_DOUBLE_EQ(start.prismIntensity, seam.prismIntensity);
  EXPECT_NE(mid.halation, start.halation) << "the halation wanders";
  // The wobble's share of halation is remapped to add to it, so the unwobbled 0.35 is the lower
  // bound.
  EXPECT_GE(mid.halation, 0.35);
  EXPECT_EQ(start.leakFlutterAngle, 0);
  // 1.8 rad/s over 5 s is one turn; 89.12 grain ticks a second make 446.
  EXPECT_NEAR(mid.leakFlutterAngle, 2 * std::numbers::pi * 1.3 / 5, 1e-6);
  EXPECT_NEAR(mid.grainPhase, 446 * 1.3 / 5, 1e-5);
  // 0.99 rad/s over 5 s is 0.79 of a turn, which rounds to one; the 2.2 is the orbit's fixed
  // starting offset and is taken off first.
  EXPECT_NEAR(mid.leakOrbit2y - 2.2, 2 * std::numbers::pi * 1 * 1.3 / 5, 1e-6);
}

}  // namespace
