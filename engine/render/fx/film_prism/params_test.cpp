#include "render/fx/film_prism/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/defaults/defaults.h"
#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::fx::film_prism::key_names;

qv::blocks::FilmPrismParams pack(const json& values, double t = 0) {
  const qv::params::Params p = qv::params::Params::from_json(key_names, values);
  const json d = qv::defaults("filmPrism").value_or(nullptr);
  return qv::fx::film_prism::pack_film_params(p, d, {40, 30}, qv::motion::loop_clock(p, false, t, 0));
}

TEST(FilmPrismParams, KeysAreTheCommonOnesThenTheEffectsOwn) {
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

  struct Row {
    json values;
    double want;
    double qv::blocks::FilmPrismParams::*member;
    const char* why;
  } rows[] = {
      {{{"prismSamples", 0.4}}, 1, &qv::blocks::FilmPrismParams::prismSamples, "rounded, at least one"},
      {{{"prismSamples", 100}}, 24, &qv::blocks::FilmPrismParams::prismSamples, "at most 24"},
      {{{"prismLength", -3}}, 0, &qv::blocks::FilmPrismParams::prismLength, "no negative trail"},
      {{{"halationBlur", 0.5}, {"__pixelScale", 2}}, 4, &qv::blocks::FilmPrismParams::halationBlur, "two pixel scales"},
      {{{"animateLeaks", 0}}, 1, &qv::blocks::FilmPrismParams::animateLeaks, "only false stops the leaks"},
      {{{"animateLeaks", nullptr}}, 1, &qv::blocks::FilmPrismParams::animateLeaks, "null animates"},
      {{{"animateLeaks", false}}, 0, &qv::blocks::FilmPrismParams::animateLeaks, "false"},
      {{{"lightLeakStyle", "animated"}}, 5, &qv::blocks::FilmPrismParams::lightLeakStyle, "drifting flares"},
      {{{"lightLeakStyle", 4}}, 0, &qv::blocks::FilmPrismParams::lightLeakStyle, "not a text"},
      {{{"maskMode", "edges"}}, 5, &qv::blocks::FilmPrismParams::maskMode, "edges"},
      {{{"emissiveGain", -2}}, 0, &qv::blocks::FilmPrismParams::emissiveGain, "no negative gain"},
      {{{"aberration", "Infinity"}, {"animAmount", 0}}, 4, &qv::blocks::FilmPrismParams::aberration,
       "not finite takes the default"},
  };
  for (const Row& r : rows) EXPECT_EQ(pack(r.values).*(r.member), r.want) << r.why;
}

TEST(FilmPrismParams, WobbleAndLeakClocksCloseOverTheLoop) {
  const json v = {{"animSpeed", 1.5}};  // animAmount missing: wobbles at 0.5
  const auto start = pack(v, 0), seam = pack(v, 5), mid = pack(v, 1.3);
  EXPECT_DOUBLE_EQ(start.halation, seam.halation);
  EXPECT_DOUBLE_EQ(start.prismIntensity, seam.prismIntensity);
  EXPECT_NE(mid.halation, start.halation) << "the halation wanders";
  EXPECT_GE(mid.halation, 0.35);
  EXPECT_EQ(start.leakFlutterAngle, 0);
  // 1.8 rad/s over 5 s is one turn; 89.12 grain ticks a second make 446.
  EXPECT_NEAR(mid.leakFlutterAngle, 2 * std::numbers::pi * 1.3 / 5, 1e-6);
  EXPECT_NEAR(mid.grainPhase, 446 * 1.3 / 5, 1e-5);
  EXPECT_NEAR(mid.leakOrbit2y - 2.2, 2 * std::numbers::pi * 1 * 1.3 / 5, 1e-6);
}

}  // namespace
