/*
 * Checks the packing arithmetic without a GPU, by building params from JSON and comparing the
 * results with numbers worked out by hand. Tables cover the settings that switch field motion on,
 * the rounding of cells and the bounds on split bands; two further tests cover the fallbacks and
 * clamps of the cells and draw blocks. Most rows carry a reason that is printed when they fail.
 */
#include "render/fx/outline/params.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/shared/motion/field_live.h"

namespace {

using nlohmann::json;
namespace ol = qv::fx::outline;

qv::params::Params params_of(const json& values) { return qv::params::Params::from_json(ol::key_names, values); }

// The clock gives the draw block its loop length and phase. One second into the 5-second loop used
// below is a phase of 0.2.
qv::motion::LoopClock loop_of(const json& values, double time_s) {
  return qv::motion::loop_clock(params_of(values), false, time_s, 0);
}

// Field motion costs a second lane of cells, so settings with no visible effect must not count as
// live. The rows pair a live value with one just short of it, such as a gap of 0.002 and of 0.001,
// and the last row sets dials that do nothing without a mode.
TEST(OutlineParams, FieldMotionIsLiveOnlyForSettingsThatMove) {
  struct Row {
    json values;
    bool live;
    const char* why;
  } rows[] = {
      {json::object(), false, "nothing set"},
      {{{"fieldMode", "off"}, {"fieldPalette", "off"}}, false, "everything off"},
      {{{"fieldMode", "ripple"}}, true, "a known mode"},
      {{{"fieldMode", "wobbly"}}, false, "an unknown mode counts as off"},
      {{{"fieldMode", 3}}, false, "a mode that is not text"},
      {{{"fieldGap", 0.002}}, true, "a gap above 0.001"},
      {{{"fieldGap", 0.001}}, false, "a gap at 0.001"},
      {{{"cellRotate", 0.5}}, true, "rotation"},
      {{{"cellTruchet", 1}}, true, "truchet"},
      {{{"fieldScatter", 0.2}}, true, "scatter"},
      {{{"cellSettle", 0.2}}, true, "settle"},
      {{{"temporalDither", 0.2}}, true, "temporal dither"},
      {{{"tonePump", "0.5"}}, true, "a pump given as text"},
      {{{"paletteMarch", 0.2}}, true, "palette march"},
      {{{"cascade", 0.2}}, true, "cascade"},
      {{{"cellFlip", 0.2}}, true, "flip"},
      {{{"cellFlip", -4}}, false, "a negative amount clamps to 0"},
      {{{"fieldPalette", "ice"}}, true, "a palette"},
      {{{"fieldPalette", "sunset"}}, false, "an unknown palette counts as off"},
      {{{"fieldBlend", "replace"}, {"fieldDrive", 1}, {"fieldScale", 9}, {"fieldSpeed", 3}, {"fieldGapStyle", "both"}},
       false, "the dials alone"},
  };
  for (const Row& r : rows) EXPECT_EQ(qv::outline::has_field_motion(params_of(r.values)), r.live) << r.why;
}

// In these rows the output cell is the picture cell times the render scale, as 8 = 4 x 2 and 7 =
// 14 x 0.5. If that broke, the blocks would be drawn on another grid than the one analysed.
TEST(OutlineParams, CellsAreWholeCanvasPixelsAndAtLeastFour) {
  struct Row {
    json values;
    double output_cell, picture_cell;
    const char* why;
  } rows[] = {
      {{{"cellSize", 5}}, 5, 5, "5 at scale 1"},
      {{{"cellSize", 3}}, 4, 4, "at least 4"},
      {{{"cellSize", 7}, {"__pixelScale", 0.5}}, 7, 14, "scale 0.5: 14 canvas pixels"},
      {{{"cellSize", 7}, {"__pixelScale", 2}}, 8, 4, "scale 2: 3.5 rounds to 4 canvas pixels"},
      {{{"cellSize", "abc"}, {"__pixelScale", 0.5}}, 18, 36, "unreadable: 18 output pixels"},
      {{{"cellSize", 0}, {"__pixelScale", 2}}, 18, 9, "0: 18 output pixels"},
      {{{"cellSize", -5}}, 18, 18, "negative: 18"},
  };
  for (const Row& r : rows) {
    const auto p = params_of(r.values);
    EXPECT_EQ(ol::CellScale::of(p).edge(), r.output_cell) << r.why;
    EXPECT_EQ(ol::CellScale::picture(p).edge(), r.picture_cell) << r.why;
  }
}

TEST(OutlineParams, SplitSlices) {
  struct Row {
    qv::Size picture, output;
    double cell, stride;
    uint32_t rows, slices;
    const char* why;
  } rows[] = {
      {{64, 64}, {32, 32}, 12, 1, 6, 4, "four pixels per output pixel"},
      {{39, 39}, {32, 32}, 12, 1, 4, 0, "1.49 stays single"},
      {{320, 320}, {32, 32}, 40, 1, 8, 16, "at most 16"},
      {{64, 64}, {32, 32}, 3, 1, 22, 3, "at most one band per strided row"},
      {{4000, 9000}, {100, 100}, 4, 1, 2250, 3, "at most 8192 / rows"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(ol::split_slices(r.picture, r.output, r.cell, r.stride, r.rows), r.slices) << r.why;
}

// A cell of 100 on a 250 x 90 picture makes ceil(2.5) = 3 columns and 1 row, with stride ceil(100
// / 48) = 3. The opacity of 4 clamps to 1, the text "yes" is truthy, and the unreadable threshold
// takes its default of 0.12.
TEST(OutlineParams, CellsBlock) {
  const auto p = params_of({{"cellSize", 100}, {"maskMode", "edges"}, {"maskInvert", "yes"}, {"backgroundOpacity", 4},
                            {"maskThreshold", "x"}});
  const auto c = ol::pack_cells(p, {250, 90}, ol::CellScale::of(p), 2);
  EXPECT_EQ(c.grid.x, 3);
  EXPECT_EQ(c.grid.y, 1);
  EXPECT_EQ(c.maskMode, 5);
  EXPECT_EQ(c.maskInvert, 1);
  EXPECT_EQ(c.paperAlpha, 1);
  EXPECT_EQ(c.maskThreshold, 0.12);
  EXPECT_EQ(c.stride, 3);
  EXPECT_EQ(c.lanes, 2);
  struct Mode {
    const char* name;
    double code;
  } modes[] = {{"none", -1}, {"subject", 0}, {"highlights", 1}, {"shadows", 2},
               {"midtones", 3}, {"colorful", 4}, {"edges", 5}, {"other", 0}};
  // "subject" and "other" both expect 0, which pins the fallback for unknown names.
  for (const Mode& m : modes)
    EXPECT_EQ(ol::pack_cells(params_of({{"maskMode", m.name}}), {8, 8}, {18, 1}, 1).maskMode, m.code) << m.name;
  EXPECT_EQ(ol::pack_probe({1920, 1080}).band, 43);
  // 4% of 20 is 0.8, which rounds to 1 and is then raised to the minimum of 2.
  EXPECT_EQ(ol::pack_probe({20, 30}).band, 2);
}

TEST(OutlineParams, DrawBlockFallbacksAndClamps) {
  const json bad = {{"foreground", 1}, {"background", "zz"}, {"speed", "x"}, {"blockFlow", -2},
                    {"maxBlockSize", 9}, {"starDensity", 1}, {"strokeWidth", 0.1}, {"starSize", "x"},
                    {"emissiveGain", -1}, {"shape", "hexagon"}, {"colorMode", "multi"}, {"animate", true}};
  // The settings mix unreadable values, which take a default, with readable ones out of range,
  // which are clamped. Both kinds have to come out as usable numbers.
  const auto p = ol::pack_params(params_of(bad), {64, 32}, loop_of(bad, 1), 4, 2, 1);
  // The unreadable foreground falls back to white, and the multi lift leaves white as it is: 1 + 0
  // x 0.32.
  EXPECT_FLOAT_EQ(p.fg.x, 1);
  EXPECT_EQ(p.bg.x, 0);
  EXPECT_EQ(p.bg.w, 1);
  // The unreadable speed becomes 1 and the flow of -2 becomes 0, so the rate is 0 in spite of
  // `animate`.
  EXPECT_EQ(p.blockCycles, 0) << "a negative flow stops the churn";
  EXPECT_EQ(p.maxBlock, 5);
  // The density of 1 is clamped to 0.2 first, and 50 / 0.2 = 250.
  EXPECT_NEAR(p.starPitch, std::sqrt(250.0), 1e-9);
  EXPECT_EQ(p.strokeWidth, 0.4);
  EXPECT_EQ(p.starSize, 1.5);
  EXPECT_EQ(p.emissiveGain, 0);
  EXPECT_EQ(p.shape, 4);
  EXPECT_EQ(p.cellSize, 18);
  EXPECT_EQ(p.toneLane, 0);
  EXPECT_EQ(p.loops.x, 1);
  EXPECT_EQ(p.loops.z, 11) << "moves reach 7 cells of 18 pixels past the edge, 8.1 stars of 15.8, and one star more";

  const json multi = {{"foreground", "#000000"}, {"colorMode", "multi"}, {"animate", true}, {"speed", 1},
                      {"blockFlow", 1.5}, {"__pixelScale", 2}, {"cellSize", 9}};
  // Passing 2 lanes is what sets `toneLane` below; these settings ask for no field motion
  // themselves.
  const auto q = ol::pack_params(params_of(multi), {64, 32}, loop_of(multi, 1), 4, 2, 2);
  EXPECT_DOUBLE_EQ(q.fg.x, 0.32) << "multi lifts black 32% toward white";
  // 1.5 x 5 = 7.5 rounds up to 8 whole cycles, so the churn closes with the loop.
  EXPECT_EQ(q.blockCycles, 8) << "1.5 churns per second over a 5-second loop";
  EXPECT_EQ(q.cellSize, 10) << "4.5 canvas pixels round to 5";
  EXPECT_EQ(q.pixelScale, 2);
  EXPECT_EQ(q.toneLane, 1);
  EXPECT_DOUBLE_EQ(q.loopPhase, 0.2);
}

}  // namespace
