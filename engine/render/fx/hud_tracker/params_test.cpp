/*
 * Pins how script-like parameter values become lanes of the HUD tracker's uniform block. Each case
 * merges a few overrides over the render defaults, packs the result with a loop clock built from
 * the same values, and compares single lanes, so a failure points at one coercion rule. Ink
 * parsing and the subject grid's size are tested directly, without packing.
 */
#include "render/fx/hud_tracker/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/js/js.h"
#include "render/node/block_testing.h"
#include "render/node/effect_kit.h"

namespace {

using nlohmann::json;
using qv::fx::hud_tracker::key_names;

// A null override stays null in the merged values instead of giving way to the default, so a case
// for an absent key has to erase the key.
json with(const json& over) { return qv::js::merge(qv::test::render_defaults("hudTracker"), over); }

// The clock reads the same merged values as the block, so overriding `motionLoop` or
// `animationSpeed` changes both together.
qv::blocks::HudParams pack(const json& values, double t = 0, qv::Size size = {64, 48}, double unit = 1) {
  const auto p = qv::test::params_of(key_names, values);
  return qv::fx::hud_tracker::pack_hud_params(p, qv::motion::loop_clock(p, false, t, 0), size, unit, false);
}

TEST(HudTrackerParams, KeysAndRenderDefaults) {
  // Besides the length, two positions are pinned, so a reordered or inserted key is caught even
  // when the count is adjusted to match.
  qv::test::expect_key_list(key_names, 56, {{35, "animationSpeed"}, {55, "showGlobalBox"}});
  const auto b = pack(with({}));
  qv::test::expect_lanes_hold_defaults(b, "hudTracker",
                                       {{"size.w", "nodeCount", 15}, {"style.z", "lineWidth", 1.5}, {"style.w", "showGlobalBox", 1},
                                        {"look.y", "labelFrequency", 0.6}, {"look.z", "bgDim", 0.3}, {"motion.y", "jitter", 0.2},
                                        {"motion.w", "maskThreshold", 0.15}, {"tone.z", "gamma", 1}});
  EXPECT_EQ(b.style.x, 0) << "sequential";
  EXPECT_EQ(b.style.y, 0) << "box";
  EXPECT_EQ(b.motion.z, -1) << "\"none\": every covered pixel";
  EXPECT_EQ(b.mode.y, 2) << "multi";
  EXPECT_NEAR(b.fg.x, 0xf7 / 255.0, 1e-12);
  EXPECT_EQ(b.fg.w, 1);
}

TEST(HudTrackerParams, Coercions) {
  // The count is held to 2..60, the upper end being `max_nodes`. Text that is no number takes the
  // default 15, not a bound.
  EXPECT_EQ(pack(with({{"nodeCount", 100}})).size.w, 60);
  EXPECT_EQ(pack(with({{"nodeCount", 1}})).size.w, 2);
  EXPECT_EQ(pack(with({{"nodeCount", "lots"}})).size.w, 15);
  EXPECT_EQ(pack(with({{"connectionType", "mesh"}})).style.x, 1);
  EXPECT_EQ(pack(with({{"connectionType", "none"}})).style.x, 2);
  // A value that names no known connection falls back to code 0, the same as "sequential".
  EXPECT_EQ(pack(with({{"connectionType", 3}})).style.x, 0);
  EXPECT_EQ(pack(with({{"nodeStyle", "circle"}})).style.y, 3);
  EXPECT_EQ(pack(with({{"lineWidth", 0.1}})).style.z, 0.5) << "at least half a pixel";
  EXPECT_EQ(pack(with({{"lineWidth", 2}}), 0, {64, 48}, 2).style.z, 4) << "times the unit";
  EXPECT_EQ(pack(with({{"showGlobalBox", nullptr}})).style.w, 0);
  EXPECT_EQ(pack(with({{"globalBoxStyle", "coordinates"}})).look.x, 2);
  EXPECT_EQ(pack(with({{"labelFrequency", 7}})).look.y, 1);
  EXPECT_EQ(pack(with({{"bgDim", "x"}})).look.z, 0.3);
  EXPECT_EQ(pack(with({{"labelStyle", "positions"}})).look.w, 2);
  EXPECT_EQ(pack(with({{"jitter", -1}})).motion.y, 0);
  EXPECT_EQ(pack(with({{"maskThreshold", 1}})).motion.w, 0.95);
  EXPECT_EQ(pack(with({{"maskThreshold", 0}})).motion.w, 0.02);
  EXPECT_EQ(pack(with({{"maskInvert", "yes"}})).mode.x, 1);
  // Gamma 0 becomes the neutral 1, not a small positive floor, while brightness that is not a
  // number becomes 0.
  EXPECT_EQ(pack(with({{"brightness", "x"}, {"contrast", nullptr}, {"gamma", 0}})).tone.x, 0);
  EXPECT_EQ(pack(with({{"gamma", 0}})).tone.z, 1);
  EXPECT_EQ(pack(with({{"gamma", 2}})).tone.z, 2);

  // Falsy values (null, false, empty text) select the subject, code 0. Other values outside the
  // named modes give -1, which turns the mask off, and names match by exact case.
  struct Mask {
    json value;
    double code;
  } masks[] = {{"subject", 0}, {"highlights", 1}, {"shadows", 2}, {"midtones", 3}, {"colorful", 4},
               {"edges", 5},   {nullptr, 0},      {false, 0},      {"", 0},          {"none", -1},
               {true, -1},     {"Edges", -1}};
  for (const Mask& m : masks) EXPECT_EQ(pack(with({{"maskMode", m.value}})).motion.z, m.code) << m.value.dump();
  // The defaults carry "none", which packs to -1, so the key must be removed to reach the 0 of an
  // absent value.
  json absent = with({});
  absent.erase("maskMode");
  EXPECT_EQ(pack(absent).motion.z, 0) << "absent: the subject";

  // Falsy values mean mono and only "multi" gives 2; other truthy values, known or not, give 1.
  struct Colour {
    json value;
    double code;
  } colours[] = {{"mono", 0}, {"multi", 2}, {"original", 1}, {"other", 1}, {nullptr, 0}, {0, 0}, {5, 1}};
  for (const Colour& c : colours) EXPECT_EQ(pack(with({{"colorMode", c.value}})).mode.y, c.code) << c.value.dump();
}

TEST(HudTrackerParams, InkBreathingAndTicks) {
  // Each short digit is doubled after trimming, so "a" reads as 0xaa and "c" as 0xcc.
  const json short_code = "  #abc ";
  const auto abc = qv::fx::hud_tracker::display_rgb(&short_code);
  EXPECT_NEAR(abc[0], 0xaa / 255.0, 1e-12);
  EXPECT_NEAR(abc[2], 0xcc / 255.0, 1e-12);
  for (json bad : {json("red"), json("#12345"), json(5), json("#ggg")}) {
    const auto fb = qv::fx::hud_tracker::display_rgb(&bad);
    EXPECT_NEAR(fb[0], 0xf7 / 255.0, 1e-12) << bad.dump();
  }

  // A 5 s loop: one breathing cycle, ten jitter ticks.
  EXPECT_NEAR(pack(with({}), 2.5).motion.x, 0.5, 1e-12);
  EXPECT_EQ(pack(with({{"animationSpeed", 0}}), 2.5).motion.x, 0) << "no breathing";
  EXPECT_EQ(pack(with({}), 2.6).mode.z, 5);
  EXPECT_EQ(pack(with({}), 0.49).mode.z, 0);
  EXPECT_EQ(pack(with({}), 0.5).mode.z, 1) << "a tick every half second";
  // The breathing count is rounded to whole cycles so that the loop closes: 0.0796 * 20 is 1.59,
  // which rounds to 2, and half way through the loop that is 1. On the 5 s loop 0.398 would round
  // to 0, yet one cycle is expected above, so the count has a minimum of one.
  const double a = 0.5 / (2 * std::numbers::pi);
  EXPECT_NEAR(pack(with({{"motionLoop", 20}}), 10).motion.x, std::floor(a * 20 + 0.5) * 0.5, 1e-9)
      << "two cycles on a 20 s loop";
  EXPECT_NEAR(pack(with({{"animationSpeed", "x"}, {"motionLoop", 20}}), 10).motion.x, 1, 1e-9)
      << "not a number: the default speed";
}

TEST(HudTrackerParams, GridSize) {
  using qv::fx::hud_tracker::grid_size;
  // One sample covers 4 * 2 = 8 output pixels: 1920 / 8 = 240 and 1080 / 8 = 135.
  EXPECT_EQ(grid_size({1920, 1080}, {1920, 1080}, 2), (qv::Size{240, 135})) << "an export at unit 2";
  EXPECT_EQ(grid_size({1920, 1080}, {1920, 1080}, 1), (qv::Size{480, 270}));
  EXPECT_EQ(grid_size({960, 540}, {1920, 1080}, 2), (qv::Size{240, 135})) << "the canvas under a larger raster";
  EXPECT_EQ(grid_size({3, 3}, {3, 3}, 1), (qv::Size{1, 1}));
  // Each side is clamped by itself, so the aspect ratio is lost at this limit.
  EXPECT_EQ(grid_size({1920, 1080}, {1920, 1080}, 1e-9), (qv::Size{8192, 8192})) << "kept within a texture";
  EXPECT_EQ(grid_size({64, 48}, {64, 48}, -1), (qv::Size{1, 1}));
}

}  // namespace
