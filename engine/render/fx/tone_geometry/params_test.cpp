/*
 * Checks how the tone geometry values are read and packed, without drawing anything. Most tests
 * send a small JSON object through pack(), which makes Params from it and calls pack_params, then
 * look at single lanes of the block. They cover the key order, colour texts and their fallbacks,
 * ranges, mode codes and the loop motion. The last test checks which pixel scales need only one
 * sample per pixel.
 */
#include "render/fx/tone_geometry/params.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>

#include "render/fx/tone_geometry/pass.h"
#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::blocks::ToneGeometryParams;

// Builds Params over the effect's key list and packs one frame on a default StepClock. The default
// size has unequal sides, so that swapped width and height would show.
ToneGeometryParams pack(const json& values, double time_s = 0, qv::Size size = {40, 100}) {
  const qv::params::Params p = qv::params::Params::from_json(qv::fx::tone_geometry::key_names, values);
  return qv::fx::tone_geometry::pack_params(p, size, time_s, qv::StepClock{});
}

TEST(ToneGeometryParams, KeyList) {
  const auto& keys = qv::fx::tone_geometry::key_names;
  // The total and three positions pin the order: index 35 and index 69, the last, hold the two
  // sampled effect keys.
  qv::test::expect_key_list(keys, 70, {{0, "moves"}, {35, "angle"}, {69, "transparent"}});
}

TEST(ToneGeometryParams, SixDigitColoursOnly) {
  struct Case {
    std::string text;
    bool valid;
    const char* why;
  } cases[] = {
      {"#f1f1ef", true, "with the hash"},
      {"F1F1EF", true, "without it, upper case"},
      {"  #1c1c1c\t", true, "trimmed"},
      {"#fff", false, "no three-digit form"},
      {"#f1f1eg", false, "not a hex digit"},
      {"#f1f1ef0", false, "seven digits"},
      {"##f1f1ef", false, "one hash at most"},
      {"", false, "empty"},
  };
  for (const Case& c : cases) EXPECT_EQ(qv::fx::tone_geometry::hex6_text(c.text).has_value(), c.valid) << c.why;
  // The three bytes take different paths: ff is the top end, 0a is the last byte on the linear
  // segment (0.04045 x 255 = 10.3), and 80 is on the power curve.
  const auto c = qv::fx::tone_geometry::hex6_text("#ff0a80");
  ASSERT_TRUE(c.has_value());
  EXPECT_DOUBLE_EQ((*c)[0], 1);
  EXPECT_DOUBLE_EQ((*c)[1], 10 / 255.0 / 12.92) << "the linear segment";
  EXPECT_DOUBLE_EQ((*c)[2], qv::test::linear_of_byte(0x80));
}

TEST(ToneGeometryParams, ColoursFallBackThroughTheOlderKeys) {
  EXPECT_DOUBLE_EQ(pack({}).ink.x, qv::test::linear_of_byte(0xf1));
  EXPECT_DOUBLE_EQ(pack({{"inkColor", "#fff"}, {"foreground", "#102030"}}).ink.x, qv::test::linear_of_byte(0x10))
      << "a three-digit ink falls to the older key";
  // Blue is read because the default #f1f1ef differs from its red and green only there.
  EXPECT_DOUBLE_EQ(pack({{"inkColor", "#fff"}, {"foreground", "x"}}).ink.z, qv::test::linear_of_byte(0xef))
      << "then the default";
  EXPECT_DOUBLE_EQ(pack({{"inkColor", "#405060"}, {"foreground", "#102030"}}).ink.y, qv::test::linear_of_byte(0x50));
  EXPECT_EQ(pack({}).ink.w, 1);
  // A number is not a colour text, so the 7 is passed over and the older key is used.
  EXPECT_DOUBLE_EQ(pack({{"bgColor", 7}, {"background", "#000000"}}).bg.x, 0);
  EXPECT_DOUBLE_EQ(pack({}).bg.y, qv::test::linear_of_byte(0x1c));
  EXPECT_EQ(pack({{"backgroundOpacity", 0.4}}).bg.w, 0.4);
  EXPECT_EQ(pack({{"backgroundOpacity", 3}}).bg.w, 1);
  EXPECT_EQ(pack({{"backgroundOpacity", 0.4}, {"transparent", true}}).bg.w, 0) << "transparent paper";
}

// Most lanes are compared exactly, since a fallback or a limit reaches the block as the same
// double that is written here. The inputs are chosen to hit one rule each: text for the fallback,
// an out-of-range number for the limit.
TEST(ToneGeometryParams, ValuesReadAsTheTableSays) {
  EXPECT_EQ(pack({}).grid.x, 14);
  EXPECT_EQ(pack({{"spacing", "x"}}).grid.x, 14);
  EXPECT_EQ(pack({{"spacing", 2}}).grid.x, 4) << "at least 4 pixel scales";
  EXPECT_EQ(pack({{"spacing", 2}, {"__pixelScale", 2}}).grid.x, 8);
  EXPECT_DOUBLE_EQ(pack({{"angle", 90}}).grid.y, std::numbers::pi / 2);
  EXPECT_EQ(pack({{"invert", "yes"}}).tone2.y, 1) << "script truthiness";
  EXPECT_EQ(pack({{"invert", 0}}).tone2.y, 0);
  EXPECT_EQ(pack({{"contrast", "x"}}).tone.y, 0) << "the fallback is 0, not the render default";
  EXPECT_EQ(pack({{"gamma", "x"}}).tone2.x, 1);
  EXPECT_EQ(pack({{"lineFloor", 2}}).bands0.x, 1);
  EXPECT_EQ(pack({{"ringTone", "x"}}).bands0.y, 0.5);
  EXPECT_EQ(pack({{"ringSpan", 0}}).bands1.x, 0.01);
  EXPECT_EQ(pack({{"ringSpan", 0.9}}).bands1.x, 0.5);
  EXPECT_EQ(pack({{"edgeSensitivity", 0}}).bands1.y, 0.01);
  EXPECT_EQ(pack({{"highlight", "x"}}).density0.x, 0.73);
  EXPECT_EQ(pack({{"lineDensity", -1}}).density0.y, 0);
  EXPECT_EQ(pack({{"ringDensity", "x"}}).density1.x, 0.92);
  EXPECT_EQ(pack({{"barDensity", "x"}}).density1.y, 0.94);
  EXPECT_EQ(pack({{"lineLength", 0}}).line0.x, 0.1);
  EXPECT_EQ(pack({{"lineWidth", 0}, {"__pixelScale", 2}}).line0.y, 0.2) << "at least 0.1 pixel scale";
  EXPECT_EQ(pack({{"lineOpacity", "x"}}).line1.x, 0.34);
  EXPECT_EQ(pack({{"colorInk", 5}}).line1.y, 1);
  EXPECT_EQ(pack({{"ringSize", "x"}}).ring.x, 0.62);
  EXPECT_EQ(pack({{"ringWidth", "x"}}).ring.y, 1.1);
  EXPECT_EQ(pack({{"barLength", -3}}).bar.x, 0.1);
  EXPECT_EQ(pack({{"barWidth", 0}}).bar.y, 0.05);
  EXPECT_EQ(pack({{"emissiveGain", -2}}).flags0.y, 0);
  EXPECT_EQ(pack({{"emissiveGain", "x"}}).flags0.y, 1);
  EXPECT_EQ(pack({{"__pixelScale", 0.5}}).flags1.y, 0.5);
  EXPECT_EQ(pack({}).flags1.x, 0) << "the needs-edge lane is the caller's";
  EXPECT_EQ(pack({}).source.x, 0);
  EXPECT_EQ(pack({}).resolution.x, 40);
}

// Only the exact lower-case words have codes. The numbers 1 and 2 are included because they equal
// valid codes and must still read as 0.
TEST(ToneGeometryParams, ModeCodes) {
  struct Case {
    json circle, motion;
    double circle_code, motion_code;
  } cases[] = {
      {"both", "drift", 0, 0}, {"edges", "wave", 1, 1}, {"midtones", "pulse", 2, 2},
      {"Edges", "Wave", 0, 0}, {1, 2, 0, 0},           {nullptr, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    const ToneGeometryParams p = pack({{"circleMode", c.circle}, {"motionMode", c.motion}});
    EXPECT_EQ(p.modes.x, c.circle_code) << c.circle;
    EXPECT_EQ(p.modes.y, c.motion_code) << c.motion;
  }
  // A key that is absent is tested apart from the null in the table above.
  const qv::params::Params none = qv::params::Params::from_json(qv::fx::tone_geometry::key_names, json::object());
  EXPECT_EQ(qv::fx::tone_geometry::motion_mode(none), 0) << "a missing key";
}

TEST(ToneGeometryParams, OnlyJsonTrueAnimates) {
  for (const json& v : {json(1), json("true"), json(false)}) {
    // The time is not 0 on purpose. At 1 s of a 4 s loop an animated step would have a sway of a
    // quarter turn and a march of 0.25, so the zeros below do show that nothing moves.
    const ToneGeometryParams p = pack({{"animate", v}, {"motionLoop", 4}}, 1);
    EXPECT_EQ(p.motion0.x, 0) << v;
    EXPECT_EQ(p.motion2.x, 0) << v;
    EXPECT_EQ(p.motion1.y, 0) << v;
  }
  EXPECT_EQ(pack({{"transparent", 1}}).flags0.x, 0);
  EXPECT_EQ(pack({{"transparent", true}}).flags0.x, 1);
}

TEST(ToneGeometryParams, LoopAnglesTurnWholeCyclesPerLoop) {
  // Loop 4 s at 1.5 s: progress 0.375. Rates 1.7, 2, 2.2, 1.6 per second at
  // speed 1 give 1, 1, 1 and 1 whole turns (w = rate / 2 pi, 4 w rounded).
  const double turn = 2 * std::numbers::pi * 0.375;
  // Comparing the angle itself, not its sine, also catches a wrong number of whole turns.
  const ToneGeometryParams p = pack({{"animate", true}, {"motionLoop", 4}}, 1.5);
  EXPECT_DOUBLE_EQ(p.motion2.x, turn);
  EXPECT_DOUBLE_EQ(p.motion2.y, turn);
  EXPECT_DOUBLE_EQ(p.motion3.x, turn);
  EXPECT_DOUBLE_EQ(p.motion3.y, turn);
  // Loop 20 s at speed 2: 2.2 x 2 / 2 pi x 20 = 14.0 turns, 1.6 x 2 / 2 pi x 20 = 10.2 -> 10.
  const ToneGeometryParams q = pack({{"animate", true}, {"motionLoop", 20}, {"animSpeed", 2}}, 5);
  // The progress is 5 / 20 = 0.25, so the expected angle is the turn count times a quarter turn.
  EXPECT_DOUBLE_EQ(q.motion3.x, 14 * 2 * std::numbers::pi * 0.25);
  EXPECT_DOUBLE_EQ(q.motion3.y, 10 * 2 * std::numbers::pi * 0.25);
  EXPECT_EQ(q.motion0.y, 2);
  // A loop too short for one whole cycle still turns once.
  const ToneGeometryParams r = pack({{"animate", true}, {"motionLoop", 0.5}, {"animSpeed", 0.05}}, 0.25);
  // 1.7 x 0.05 / 2 pi x 0.5 = 0.007 turns would round to 0 but is raised to 1. Half way through
  // the loop that is half a turn, pi.
  EXPECT_DOUBLE_EQ(r.motion2.x, std::numbers::pi);
  EXPECT_EQ(r.motion0.y, 0.05);
  EXPECT_EQ(pack({{"animate", true}, {"animSpeed", 0}}).motion0.y, 0.05) << "speed at least 0.05";
}

// Each case changes one thing against the first. In the 2 s loop, 0.175 x 2 + 0.5 = 0.85 floors to
// 0 and is raised to one row, and 0.5 s is a quarter of the loop, hence 0.25. The unreadable
// amount falls back to 0.5, which is above the 0.001 needed to march.
TEST(ToneGeometryParams, MarchKeepsItsPaceAndStopsAtZeroAmount) {
  struct Case {
    json values;
    double time_s, march;
    const char* why;
  } cases[] = {
      // m = max(1, floor(0.175 x 1 x 20 + 0.5)) = 4 rows per loop; 4 x 0.3 = 1.2.
      {{{"animate", true}, {"motionLoop", 20}}, 6, 0.2, "fraction of the rows marched"},
      {{{"animate", true}, {"motionLoop", 20}, {"animAmount", 1.5}}, 6, 0.2, "the amount leaves the pace"},
      {{{"animate", true}, {"motionLoop", 2}}, 0.5, 0.25, "at least one row per loop"},
      {{{"animate", true}, {"motionLoop", 20}, {"animAmount", 0}}, 6, 0, "amount 0 stops the march"},
      {{{"animate", true}, {"motionLoop", 20}, {"animAmount", "x"}}, 6, 0.2, "an unreadable amount counts as moving"},
      {{{"animate", true}, {"motionLoop", 20}, {"motionMode", "wave"}}, 6, 0, "only the drift marches"},
      {{{"motionLoop", 20}}, 6, 0, "still without animate"},
  };
  // A small tolerance is needed because taking the whole rows off 4 x 0.3 leaves a rounding error.
  for (const Case& c : cases) EXPECT_NEAR(pack(c.values, c.time_s).motion1.y, c.march, 1e-12) << c.why;
}

TEST(ToneGeometryParams, SingleSampleAboveOrAtScaleOne) {
  struct Case {
    double scale;
    bool single;
  } cases[] = {{1, true}, {1.000001, true}, {1.0000001, false}, {0.99999999, true}, {0.5, false}, {0.2, false}, {2, true}, {0.9999, false}};
  for (const Case& c : cases) EXPECT_EQ(qv::fx::tone_geometry::single_sample(c.scale), c.single) << c.scale;
}

}  // namespace
