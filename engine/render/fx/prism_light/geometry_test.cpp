/*
 * Checks the settings, the polygons, the traced segments and the segment fingerprint against the
 * effect's real render defaults. Most tests pass a small set of overrides to settings, which lays
 * them over those defaults and normalizes the result, and then read the settings or hand them to
 * trace. Expected numbers such as 0.68 and 1.46 are therefore default values, and a change of the
 * defaults has to be followed here.
 */
#include "render/fx/prism_light/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/fx/prism_light/pass.h"
#include "render/js/js.h"
#include "render/node/block_testing.h"
#include "render/node/effect_kit.h"

namespace {

using nlohmann::json;
using qv::fx::prism_light::key_names;
using qv::fx::prism_light::max_segments;
using qv::fx::prism_light::PrismSettings;
using qv::fx::prism_light::SegmentFloats;

json defaults() { return qv::test::render_defaults("prismLight"); }

// The defaults serve twice, as the base of the merged parameters and as the fallback entry, so an
// unreadable override ends at the same value as no override.
PrismSettings settings(const json& over, double time_s = 0, double w = 160, double h = 90) {
  const json values = qv::js::merge(defaults(), over);
  return qv::fx::prism_light::normalize(qv::test::params_of(key_names, values), defaults(), w, h, {}, time_s);
}

struct Trace {
  std::array<SegmentFloats, max_segments> segments{};
  size_t count = 0;
};

// Builds the polygon from the same settings as the trace, as the segment builder requires.
Trace trace(const PrismSettings& s) {
  Trace t;
  t.count = qv::fx::prism_light::build_light_segments(s, qv::fx::prism_light::glass_polygon(s), t.segments);
  return t;
}

TEST(PrismLightGeometry, KeysAndSettingsFromTheDefaults) {
  // The effect's own 25 keys come after 35 common ones, so its first key has position 35 and its
  // last 59.
  qv::test::expect_key_list(key_names, 60, {{35, "animAmount"}, {59, "thickness"}});
  const PrismSettings s = settings(json::object());
  EXPECT_EQ(s.shape, "prism");
  EXPECT_DOUBLE_EQ(s.center_x, 0.57 * 160 / 90) << "world units: picture heights";
  EXPECT_DOUBLE_EQ(s.light_angle, -165 * std::numbers::pi / 180) << "no wobble while animate is off";
  EXPECT_EQ(s.streaks, 1);
  EXPECT_EQ(s.light, (std::array<double, 3>{1, 1, 1}));
}

// Each row gives overrides and the whole expected result; a column the row does not override shows
// the default.
TEST(PrismLightGeometry, ReadingRules) {
  struct Row {
    json over;
    double streaks, size, ior;
    const char* shape;
    const char* why;
  } rows[] = {
      {{{"streaks", 2.5}}, 3, 0.68, 1.46, "prism", "2.5 rounds to 3"},
      {{{"streaks", 0.2}}, 1, 0.68, 1.46, "prism", "0.2 is held to 1 first"},
      {{{"glassSize", " 0.5 "}}, 1, 0.5, 1.46, "prism", "a spaced numeric text reads"},
      {{{"glassSize", "0x10"}, {"ior", nullptr}}, 1, 0.68, 1.46, "prism", "hex text and null: the defaults"},
      {{{"ior", 9}, {"glassShape", "triangle"}}, 1, 0.68, 2.4, "prism", "held to 2.4; an unknown shape"},
      {{{"glassShape", "hexagon"}, {"glassSize", json::array({0.3})}}, 1, 0.3, 1.46, "hexagon", "one-element array"},
  };
  for (const Row& r : rows) {
    const PrismSettings s = settings(r.over);
    EXPECT_EQ(s.streaks, r.streaks) << r.why;
    EXPECT_DOUBLE_EQ(s.size, r.size) << r.why;
    EXPECT_DOUBLE_EQ(s.ior, r.ior) << r.why;
    EXPECT_EQ(s.shape, r.shape) << r.why;
  }
  EXPECT_EQ(settings({{"lightColor", "#fff"}}).light, settings(json::object()).light) << "not #rrggbb: the default";
  EXPECT_EQ(settings({{"lightColor", "red"}}).light, settings(json::object()).light);
  // Full red leaves the green channel at zero, which shows that the digit pairs are read in their
  // order.
  EXPECT_NEAR(settings({{"lightColor", "#ff0000"}}).light[1], 0, 1e-12);
  EXPECT_EQ(qv::fx::prism_light::bounded(nullptr, 0.25, 0, 1), 0.25);
}

TEST(PrismLightGeometry, WobbleOnlyForTheValueTrue) {
  const double rest = settings(json::object()).light_angle;
  // Speed and amount are set explicitly, so each later case differs from a moving light in one
  // value only.
  const json moving = {{"animate", true}, {"animSpeed", 2}, {"animAmount", 1}};
  EXPECT_NE(settings(moving, 0.7).light_angle, rest);
  EXPECT_NEAR(settings(moving, 5).light_angle, rest, 1e-9) << "whole cycles per loop";
  // Exact equality is right here: without the boolean true the wobble is a literal 0, not a small
  // sine.
  EXPECT_EQ(settings(qv::js::merge(moving, {{"animate", "true"}}), 0.7).light_angle, rest);
  EXPECT_EQ(settings(qv::js::merge(moving, {{"animate", 1}}), 0.7).light_angle, rest);
  EXPECT_EQ(settings(qv::js::merge(moving, {{"animSpeed", 0}}), 0.7).light_angle, rest);
}

TEST(PrismLightGeometry, PolygonsPlacedAndTurned) {
  // Size 1 leaves the base coordinates unscaled, so the expected corner can be read straight from
  // the slab's table.
  PrismSettings s = settings({{"glassRotation", 90}, {"glassShape", "slab"}, {"glassSize", 1}});
  const auto poly = qv::fx::prism_light::glass_polygon(s);
  ASSERT_EQ(poly.size(), 4u);
  EXPECT_NEAR(poly[0].x, s.center_x + 0.5, 1e-12) << "(-0.21, -0.5) turned a quarter";
  EXPECT_NEAR(poly[0].y, s.center_y - 0.21, 1e-12);
  EXPECT_EQ(qv::fx::prism_light::glass_polygon(settings({{"glassShape", "hexagon"}})).size(), 6u);
  EXPECT_EQ(qv::fx::prism_light::glass_polygon(settings({{"glassShape", "diamond"}})).size(), 4u);
}

TEST(PrismLightGeometry, ABeamThatMissesIsOneWhiteSegment) {
  // The glass reaches at most 0.58 * 0.08 = 0.0464 from its centre while the beam passes 0.8 away,
  // so it misses at any angle.
  const PrismSettings s = settings({{"beamOffset", 0.8}, {"glassSize", 0.08}});
  const Trace t = trace(s);
  ASSERT_EQ(t.count, 1u);
  const SegmentFloats& g = t.segments[0];
  // The tolerance is 1e-5 because segments are stored as floats while the settings are doubles.
  EXPECT_NEAR((g[0] + g[2]) / 2, s.center_x - std::sin(s.light_angle) * 0.8, 1e-5) << "centred on the streak point";
  EXPECT_NEAR(std::hypot(g[2] - g[0], g[3] - g[1]), 2 * s.beam_length, 1e-5);
  EXPECT_EQ(g[4], 1);
  EXPECT_EQ(g[9], -1) << "fades in";
}

TEST(PrismLightGeometry, TheDefaultBeamSplitsIntoASpectrum) {
  const Trace t = trace(settings(json::object()));
  ASSERT_EQ(t.count, 51u) << "the incoming beam, then a path and an exit ray for each of 25 samples";
  EXPECT_EQ(t.segments[0][9], -1);
  std::array<double, 3> sum{};
  for (size_t i = 1; i < t.count; ++i) {
    // Fade code 1 marks exit rays; the incoming beam and the inner paths would count the same
    // light again.
    if (t.segments[i][9] != 1) continue;
    for (int c = 0; c < 3; ++c) sum[c] += t.segments[i][4 + c];
    EXPECT_GT(t.segments[i][8], t.segments[i][7]) << "exit rays widen";
  }
  // Dispersion gives each sample a slightly different loss, and the channels weigh the samples
  // differently, so the sums agree only roughly.
  for (double v : sum) EXPECT_NEAR(v, sum[0], 0.05) << "the samples of one ray add up to about white";
  EXPECT_LT(sum[0], 1) << "less the Fresnel losses";

  // No dispersion: every sample takes the entry's path.
  const Trace flat = trace(settings({{"dispersion", 0}}));
  ASSERT_EQ(flat.count, 51u);
  // Inner paths sit at the odd positions and exit rays at the even ones. With equal indices the
  // arithmetic is identical for each sample, so the end points match exactly.
  for (size_t i = 3; i < flat.count; i += 2) EXPECT_EQ(flat.segments[i][2], flat.segments[1][2]) << i;
}

TEST(PrismLightGeometry, FiveStreaksStayWithinTheBuffer) {
  // At index 2.4 light leaves only within about 25 degrees of the normal, which favours repeated
  // reflections and long paths.
  const Trace t = trace(settings({{"streaks", 5}, {"streakSpacing", 0.02}, {"ior", 2.4}, {"glassShape", "hexagon"}}));
  // Five streaks that all missed would give 5 segments, so this shows that light did enter the
  // glass.
  EXPECT_GT(t.count, 100u);
  EXPECT_LE(t.count, max_segments);
}

TEST(PrismLightGeometry, TheFingerprintFollowsOnlyTheBeam) {
  auto print = [](const json& over) {
    const PrismSettings s = settings(over);
    return qv::fx::prism_light::segment_fingerprint(s, qv::fx::prism_light::glass_polygon(s));
  };
  const auto base = print(json::object());
  // These values reach the shaders as parameters and not through the segments, so changing one
  // must not force a new trace.
  for (const json& same : {json{{"lightColor", "#ff8800"}}, json{{"glow", 1}}, json{{"lightStrength", 5}},
                           json{{"glassOpacity", 0.2}}, json{{"frost", 0.9}}, json{{"thickness", 0.1}},
                           json{{"backdropDim", 0.9}}})
    EXPECT_EQ(print(same), base) << same.dump();
  // Each of these alters the traced segments; one left out of the fingerprint would keep stale
  // light on screen. The centre and the rotation count through the polygon's vertices.
  for (const json& other : {json{{"lightAngle", 10}}, json{{"beamOffset", 0.1}}, json{{"beamWidth", 0.05}},
                            json{{"beamLength", 1}}, json{{"streaks", 2}}, json{{"streakSpacing", 0.2}},
                            json{{"ior", 1.8}}, json{{"dispersion", 0.1}}, json{{"spread", 0.9}},
                            json{{"centerX", 0.2}}, json{{"glassRotation", 10}}})
    EXPECT_NE(print(other), base) << other.dump();
}

}  // namespace
