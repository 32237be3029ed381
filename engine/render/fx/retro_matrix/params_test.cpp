/*
 * Checks how JSON values become a cell grid and a `RetroParams` block, with no GPU involved.
 * `packed` and `grid` lay a row's values over the stored render defaults, build `Params` from the
 * merge and call the code under test, so a row names only the keys it changes. Each table row
 * carries a `why` text that goes on the scoped trace, so a failure names its row. Many expected
 * numbers come from the stored defaults, so changing a default can break rows that do not mention
 * it.
 */
#include "render/fx/retro_matrix/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/defaults/defaults.h"
#include "render/js/js.h"
#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::fx::retro_matrix::key_names;

json stored() { return qv::defaults("retroMatrix").value_or(json()); }

// `defaults` feeds only the fallback inside `pack`; the merge uses the stored object whatever is
// passed here. At 64 by 48 the default 8 by 12 cell gives 8 columns and 4 rows.
qv::blocks::RetroParams packed(const json& values, double time_s = 0, qv::Size size = {64, 48},
                               const json& defaults = stored()) {
  const qv::params::Params p = qv::params::Params::from_json(key_names, qv::js::merge(stored(), values));
  return qv::fx::retro_matrix::pack(p, defaults, qv::StepClock{}, size, time_s);
}

qv::fx::retro_matrix::CellGrid grid(const json& values, qv::Size size) {
  const qv::params::Params p = qv::params::Params::from_json(key_names, qv::js::merge(stored(), values));
  return qv::fx::retro_matrix::retro_cell_grid(p, stored(), size);
}

TEST(RetroMatrixParams, KeyListIsTheCommonKeysThenTheEffectsOwn) {
  // Indices 34 and 35 pin the border between the two parts and 0 and 67 the ends, so a key
  // inserted in either part moves at least one pair.
  qv::test::expect_key_list(key_names, 68, {{0, "moves"}, {34, "motionAmountKey"}, {35, "animate"}, {67, "sway"}});
  ASSERT_TRUE(stored().is_object());
  // Fewer than the 68 listed keys, so some keys have no stored default to fall back on.
  EXPECT_EQ(stored().size(), 52u);
}

TEST(RetroMatrixParams, CellGrid) {
  struct Row {
    const char* why;
    json values;
    qv::Size size;
    double cell_w, cell_h;
    uint32_t cols, rows;
  };
  // The floor is 4 times `__pixelScale`: spacing 2 becomes 4 at scale 1 (64 / 4 = 16 columns) and
  // 8 at scale 2 (64 / 8 = 8 columns). The 1 by 1 row is the one whose division leaves a part
  // cell, which still counts as a whole one.
  const std::vector<Row> rows = {
      {"defaults: 8 by 12", json::object(), {1000, 600}, 8, 12, 125, 50},
      {"dotSpacing 10 gives 60 rows", {{"dotSpacing", 10}}, {1000, 600}, 8, 10, 125, 60},
      {"spacing 2 is raised to 4 pixels", {{"spacing", 2}}, {64, 48}, 4, 12, 16, 4},
      {"spacing 2 at scale 2 is raised to 8", {{"spacing", 2}, {"__pixelScale", 2}}, {64, 48}, 8, 12, 8, 4},
      {"unreadable spacing takes the default", {{"spacing", "abc"}}, {64, 48}, 8, 12, 8, 4},
      {"null reads as 0, raised to 4", {{"dotSpacing", nullptr}}, {64, 48}, 8, 4, 8, 12},
      {"a 1 by 1 output has one cell", json::object(), {1, 1}, 8, 12, 1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    const auto g = grid(r.values, r.size);
    EXPECT_EQ(g.cell_w, r.cell_w);
    EXPECT_EQ(g.cell_h, r.cell_h);
    EXPECT_EQ(g.cols, r.cols);
    EXPECT_EQ(g.rows, r.rows);
  }
  // Without stored defaults an unreadable spacing becomes 4 x the scale.
  const qv::params::Params p = qv::params::Params::from_json(key_names, json{{"spacing", "x"}, {"__pixelScale", 3}});
  // With neither the merge nor a defaults object no number is left for the spacing, so the floor
  // alone decides: 4 x 3 = 12.
  EXPECT_EQ(qv::fx::retro_matrix::retro_cell_grid(p, json(), {64, 64}).cell_w, 12);
}

TEST(RetroMatrixParams, Packing) {
  struct Row {
    const char* why;
    json values;
    std::function<void(const qv::blocks::RetroParams&)> check;
  };
  const std::vector<Row> rows = {
      {"defaults", json::object(),
       [](const auto& p) {
         // `flags.y` and `flags.z` are bit words. The model reads bits 2, 4, 8 and 16 as zones 4,
         // 3, 2 and 1, so a `flags.z` of 18 makes zones 4 and 1 glow.
         qv::test::expect_packed(p, {{"resolution.x", 64}, {"cell.x", 8}, {"cell.y", 12}, {"thresholds.x", 0.58},
                                     {"thresholds.y", 0.68}, {"marks.w", 4, "dot grid 4.5 rounds to 5, clamps to 4"},
                                     {"motion.w", 4}, {"flags.x", 1}, {"flags.y", 1 + 2 + 4 + 8 + 16 + 32},
                                     {"flags.z", 2 + 16}, {"flags.w", 1}, {"hdr.x", 1}, {"hdr.w", 0}, {"bg.w", 1}});
       }},
      {"dotGrid 1 gives 2", {{"dotGrid", 1}}, [](const auto& p) { EXPECT_EQ(p.marks.w, 2); }},
      {"only false switches a mark off",
       {{"showDot", false}, {"showMidtone", 0}, {"showHighlight", nullptr}, {"edgeOnly", "no"}},
       [](const auto& p) { EXPECT_EQ(p.flags.y, 1 + 2 + 4 + 8 + 32); }},
      {"only true turns an opt-in glow on",
       {{"glowTransition", 1}, {"glowMidtone", true}, {"glowHighlight", false}},
       [](const auto& p) { EXPECT_EQ(p.flags.z, 8 + 16); }},
      {"emissive gain as text counts as 0", {{"emissiveGain", "2"}}, [](const auto& p) { EXPECT_EQ(p.hdr.x, 0); }},
      {"emissive gain clamps to 64", {{"emissiveGain", 100}}, [](const auto& p) { EXPECT_EQ(p.hdr.x, 64); }},
      {"block height and merge probability clamp", {{"blockHeight", 0.1}, {"mergeProb", 3}},
       [](const auto& p) {
         // Exact equality with 0.3 holds because the block is still f64 here; narrowed to f32 the
         // value would differ.
         EXPECT_EQ(p.marks.x, 0.3);
         EXPECT_EQ(p.marks.z, 1);
       }},
      {"unreadable thresholds take the defaults", {{"highlightThresh", "x"}, {"shadowThresh", json::array({1, 2})}},
       [](const auto& p) {
         // An array is no number either. Each bad key falls back alone, to its own default.
         EXPECT_EQ(p.thresholds.x, 0.58);
         EXPECT_EQ(p.thresholds.w, 0.01);
       }},
      {"colour modes", {{"colorMode", "multi"}}, [](const auto& p) { EXPECT_EQ(p.hdr.w, 2); }},
      {"tint draws as mono", {{"colorMode", "tint"}}, [](const auto& p) { EXPECT_EQ(p.hdr.w, 0); }},
      {"unreadable colours become #0A0A0A", {{"foreground", "nope"}, {"backgroundOpacity", 7}},
       [](const auto& p) {
         // 10 / 255 = 0.0392 lies on the straight part of the sRGB curve, so the linear value is
         // 0.0392 / 12.92 = 0.0030353.
         EXPECT_NEAR(p.fg.x, 0.0030352698, 1e-9);
         EXPECT_EQ(p.bg.w, 1);
       }},
      {"a colour array is linear", {{"background", {0.5, 0.25, 1}}},
       [](const auto& p) {
         // Read as sRGB, 0.5 would have come out near 0.214.
         EXPECT_EQ(p.bg.x, 0.5);
         EXPECT_EQ(p.bg.y, 0.25);
       }},
      {"loop duration below 1 is 1", {{"loopDuration", 0.2}}, [](const auto& p) { EXPECT_EQ(p.motion.w, 1); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    r.check(packed(r.values));
  }
}

TEST(RetroMatrixParams, AnimationPhaseRunsWholeCyclesPerLoop) {
  struct Row {
    const char* why;
    json values;
    double time_s;
    double phase;
  };
  // The loop clock's loop is "loopDuration" (4 s) here, so one sway cycle per loop.
  const std::vector<Row> rows = {
      {"a quarter into the loop", json::object(), 1, 0.25},
      {"the seam closes", json::object(), 4, 0},
      {"animate off holds still", {{"animate", false}}, 1, 0},
      {"a 20000 s loop fits no whole cycle", {{"loopDuration", 20000}}, 1000, 0},
      {"two cycles in an 8 s loop of a 4 s sway", {{"motionLoop", 8}}, 3, 0.75},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    // At the seam the phase must be 0, not 1, or this check fails. In the last row 8 / 4 = 2
    // cycles fit the loop, so 3 s gives 3 x 2 / 8 = 0.75.
    EXPECT_NEAR(packed(r.values, r.time_s).hdr.z, r.phase, 1e-12);
  }
}

}  // namespace
