/*
 * Checks on the CPU, without a GPU or a host, how raw values become the grid, the levels, the
 * instance counts and the uniform block. The tables put JSON values beside the numbers worked out
 * by hand, and a row's text is printed when it fails. Counts and limits are compared exactly,
 * while products such as 1.4 x 0.01 get a comparison that allows for the last bits.
 */
#include "render/fx/contour_map/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
namespace cm = qv::fx::contour_map;

// Render defaults are not merged in here, so an empty object exercises the fallbacks written in
// params.cpp.
qv::params::Params params_of(const json& values) { return qv::params::Params::from_json(cm::key_names, values); }

TEST(ContourMapParams, KeyList) {
  // Positions matter as well as names: the effect's own keys run from "accent" at 35 to "tight" at
  // 60, in sorted order, so adding or renaming one means changing these numbers.
  qv::test::expect_key_list(cm::key_names, 61, {{35, "accent"}, {60, "tight"}});
  qv::test::expect_sorted_keys(cm::key_names, 35, 61);
}

TEST(ContourMapParams, Grid) {
  struct Row {
    json values;
    qv::Size output, source;
    double cell, cols, rows, glyph;
    const char* why;
  } rows[] = {
      {json::object(), {100, 60}, {100, 60}, 6, 17, 10, 13, "floor(x + 0.5)"},
      {json::object(), {20, 20}, {20, 20}, 6, 8, 8, 13, "at least 8 each way"},
      {{{"detail", 0.5}, {"__pixelScale", 2}}, {200, 120}, {100, 60}, 4, 50, 30, 13, "2 x pixel scale; document pixels"},
      {{{"detail", "fine"}, {"glyphSize", 1}}, {90, 90}, {90, 90}, 6, 15, 15, 5, "fallback 6; glyph at least 5"},
      {{{"glyphSize", 2}, {"__pixelScale", 3}}, {90, 90}, {30, 30}, 6, 15, 15, 15, "glyph at least 5 x pixel scale; cell 2 document pixels"},
  };
  for (const Row& r : rows) {
    // In the second row 20 / 6 rounds to 3 and is raised to 8. In the third the cell is max(2 x 2,
    // 0.5) = 4 output pixels, which is 2 document pixels, so a 100 x 60 source gives 50 x 30. In
    // the last the cell of 6 is also 2 document pixels, and 30 / 2 = 15.
    const cm::Grid g = cm::grid(params_of(r.values), r.output, r.source);
    EXPECT_EQ(g.cell, r.cell) << r.why;
    EXPECT_EQ(g.cols, r.cols) << r.why;
    EXPECT_EQ(g.rows, r.rows) << r.why;
    EXPECT_EQ(g.glyph, r.glyph) << r.why;
  }
}

// "bands" and "multi" are clamped once, so the lines, the marks and the
// instance counts agree on the levels.
TEST(ContourMapParams, LevelsAreClampedForLinesAndMarksAlike) {
  struct Row {
    json values;
    double bands, multi;
    const char* why;
  } rows[] = {
      {json::object(), 4, 3, "defaults"},
      {{{"bands", "abc"}, {"multi", 2}}, 4, 2, "not a number: 4"},
      {{{"bands", 20}, {"multi", 9}}, 10, 4, "clamped to 10 bands of 4 lines"},
      {{{"bands", 0}, {"multi", -3}}, 1, 1, "at least one"},
      {{{"bands", 2.5}, {"multi", 1.49}}, 3, 1, "rounded half up"},
      {{{"bands", 1e300}, {"multi", 1e300}}, 10, 4, "a huge value stays bounded"},
  };
  for (const Row& r : rows) {
    const auto p = params_of(r.values);
    const auto levels = cm::levels(p);
    EXPECT_EQ(levels[0], r.bands) << r.why;
    EXPECT_EQ(levels[1], r.multi) << r.why;
    // The block and the counts are held to the same expected levels as the direct call, so a
    // second clamp with other limits in either place would show up here.
    const auto block = cm::pack_map_params(p, {100, 60}, false, 0, 6, 6, {100, 60}, 0);
    EXPECT_EQ(block.mapLevels.x, r.bands) << r.why;
    EXPECT_EQ(block.mapLevels.y, r.multi) << r.why;
    // 100 x 60 with the mark pitch 7 x 13 = 91: 2 x 1 tiles; ticks at 20.8: 5 x 3.
    const cm::Instances n = cm::instances(p, {100, 60});
    EXPECT_EQ(n.marks, 2 * 1 * r.bands * r.multi * 4) << r.why;
    // For the row with 10 bands of 4 lines these come to 320 marks and 600 ticks.
    EXPECT_EQ(n.ticks, 5 * 3 * r.bands * r.multi) << r.why;
  }
  // The glyph is raised from 0 to 5, but the spacing of 0 still makes the product 0, so the pitch
  // falls to its lower limit. That gives 960 x 540 tiles, each with the fallback 4 x 3 = 12 levels
  // and four quads.
  const cm::Instances tiny = cm::instances(params_of({{"spacing", 0}, {"glyphSize", 0}}), {1920, 1080});
  EXPECT_EQ(tiny.marks, 960.0 * 540 * 12 * 4) << "the pitch is at least 2 pixels";
}

TEST(ContourMapParams, Block) {
  const auto p = cm::pack_map_params(params_of(json::object()), {64, 48}, false, 0, 6, 6, {64, 48}, 1.25);
  EXPECT_EQ(p.size.x, 64);
  EXPECT_EQ(p.grid.x, 6);
  // 64 / 6 = 10.67 rounds to 11 columns, and 48 / 6 is exactly 8 rows.
  EXPECT_EQ(p.grid.z, 11);
  EXPECT_EQ(p.grid.w, 8);
  // The product 1.4 x 0.01 need not match the literal bit for bit, so an exact comparison could
  // fail.
  EXPECT_DOUBLE_EQ(p.mapLevels.z, 0.014);
  qv::test::expect_packed(p, {{"mapLevels.w", 1}, {"mapMarks.x", 0.5}, {"mapMarks.y", 91}, {"mapMarks.z", 0.3},
                              {"mapExtras.w", 1}, {"flags.x", 0}, {"flags.y", 7}, {"bg.w", 1}, {"atlas.x", 6},
                              {"atlas.w", 13}, {"misc.x", 1}, {"misc.y", 4}, {"misc.w", 1}});
  EXPECT_DOUBLE_EQ(p.spare.y, 0.25) << "1.25 s into a 5 s loop";
  EXPECT_EQ(p.spare.z, 1) << "floor(0.2 x 5 + 0.5)";
  // Ticks run at twice the march rate: floor(2 x 1 / 5 x 5 + 0.5) = 2.
  EXPECT_EQ(p.spare.w, 2);

  struct Row {
    json values;
    const char* why;
    // Picks the one field that the row checks. It is a plain function pointer, so a row's lambda
    // converts to it only as long as it captures nothing.
    double (*get)(const qv::blocks::MapParams&);
    double want;
  } rows[] = {
      {{{"charset", "Arrows"}}, "case matters", [](const auto& b) { return b.flags.x; }, 0},
      {{{"charset", "mixed"}}, "", [](const auto& b) { return b.flags.x; }, 3},
      {{{"charset", "symbols"}}, "", [](const auto& b) { return b.flags.x; }, 2},
      {{{"backgroundOpacity", -1}}, "clamped", [](const auto& b) { return b.bg.w; }, 0},
      {{{"backgroundOpacity", "x"}}, "not a number: 1", [](const auto& b) { return b.bg.w; }, 1},
      {{{"driftSpeed", 0}}, "speed at least 0.05", [](const auto& b) { return b.spare.z; }, 1},
      {{{"driftSpeed", 20}}, "20 x 5 / 5", [](const auto& b) { return b.spare.w; }, 40},
      {{{"drift", 3}}, "drift at most 1.5", [](const auto& b) { return b.misc.z; }, 1.5},
      {{{"smooth", 0.2}}, "radius at least 1", [](const auto& b) { return b.misc.y; }, 1},
      {{{"seed", 2.5}}, "rounded half up", [](const auto& b) { return b.flags.y; }, 3},
      {{{"emissiveGain", -2}}, "at least 0", [](const auto& b) { return b.spare.x; }, 0},
      {{{"glow", 2}, {"__pixelScale", 2}}, "glow x 14 x pixel scale", [](const auto& b) { return b.mapExtras.z; }, 56},
      {{{"lineWidth", 0.1}, {"__pixelScale", 2}}, "line at least half the pixel scale",
       [](const auto& b) { return b.mapLevels.w; }, 1},
  };
  // In the speed rows, 0 is raised to 0.05, and 0.05 / 5 x 5 = 0.05 rounds to 0, so the march
  // count becomes its lower limit of 1. Speed 20 gives 2 x 20 / 5 x 5 = 40 ticks.
  for (const Row& r : rows)
    EXPECT_DOUBLE_EQ(r.get(cm::pack_map_params(params_of(r.values), {64, 48}, false, 0, 6, 6, {64, 48}, 0)), r.want)
        << r.why;
  const auto fg = cm::pack_map_params(params_of({{"foreground", nullptr}}), {64, 48}, false, 0, 6, 6, {64, 48}, 0);
  // 0xc9 is the red byte of the fallback colour #c9c7c0. The block holds linear values, so the
  // byte is converted before the comparison.
  EXPECT_NEAR(fg.fg.x, qv::test::linear_of_byte(0xc9), 1e-9) << "null reads the fallback";
}

TEST(ContourMapParams, AtlasRequest) {
  // A null pointer still yields a complete request, with a JSON null for the font.
  EXPECT_EQ(cm::contour_atlas_request(nullptr), (json{{"fontFamily", nullptr}, {"kind", "contour.atlas"}}));
  const json empty = "";
  EXPECT_EQ(cm::contour_atlas_request(&empty)["fontFamily"], nullptr) << "an empty text is not truthy";
  const json twelve = 12;
  // A value that is not text is passed on as it is: the number 12 stays a number.
  EXPECT_EQ(cm::contour_atlas_request(&twelve)["fontFamily"], 12);
}

}  // namespace
