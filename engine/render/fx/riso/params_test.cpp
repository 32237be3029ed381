/*
 * Checks the riso numbers on the CPU, with no picture drawn: the key list, the packed lanes, the
 * print run, the plate wander, the mask codes, the grids and the display table. Most tests lay a
 * few values over the real render defaults and read single lanes of the plan that plan_frame
 * returns, so a changed default can move the expected numbers. The grid and rotation tests call
 * their functions directly with plain numbers. Tables of rows carry a reason or the values
 * themselves into the failure message.
 */
#include "render/fx/riso/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>

#include "render/defaults/defaults.h"
#include "render/fx/riso/pass.h"
#include "render/js/js.h"
#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::fx::riso::key_names;

// Copied on first use and then shared by reference; tests merge over it and must not change it.
const json& riso_defaults() {
  static const json d = *qv::defaults("riso");
  return d;
}

// The loop length is read from `values`, so pass the merged set, not just the overrides.
qv::motion::LoopClock clock_at(const json& values, double t) {
  const qv::params::Params p = qv::params::Params::from_json(key_names, values);
  return qv::motion::loop_clock(p, false, t, 0);
}

qv::fx::riso::FramePlan plan(const json& over, qv::Size source = {32, 16}, qv::Size output = {32, 16},
                             double t = 0) {
  // One merged set feeds both the params and the clock, so an override of the loop reaches both.
  // Values go in as plan_frame expects them: a "dotSpacing" here is already in output pixels,
  // whatever "__pixelScale" says.
  const json values = qv::js::merge(riso_defaults(), over);
  const qv::params::Params p = qv::params::Params::from_json(key_names, values);
  return qv::fx::riso::plan_frame(p, riso_defaults(), source, output, clock_at(values, t), 0);
}

TEST(RisoParams, KeyListHoldsTheCommonKeysThenTheOwn) {
  // 64 keys end at index 63, so the last pair pins the end of the list.
  qv::test::expect_key_list(key_names, 64,
                            {{0, "moves"}, {1, "__pixelScale"}, {35, "animAmount"}, {63, "splitThreshold"}});
}

TEST(RisoParams, RenderDefaultsPackAsAHalftonePrintWithoutExtras) {
  // An empty object leaves the defaults alone. The exact drift and angles below hold because
  // "animate" is off in them; a wander would move both.
  const auto f = plan(json::object());
  EXPECT_FALSE(f.stipple);
  const auto& p = f.params;
  EXPECT_EQ(p.riso0.x, 4) << "dot spacing";
  EXPECT_EQ(p.riso0.y, 0.5);
  EXPECT_EQ(p.riso0.z, 0.4) << "plain bleed without a print run";
  EXPECT_EQ(p.riso0.w, 0);
  EXPECT_DOUBLE_EQ(p.riso1.x, 15 * std::numbers::pi / 180);
  EXPECT_DOUBLE_EQ(p.riso1.y, 75 * std::numbers::pi / 180);
  // Without a run print0 holds amount 0 and ticks 1. The drift shows up twice, in pixels in riso1
  // and divided by the pixel scale in finish.y and print0.w, the same numbers at scale 1.
  qv::test::expect_packed(p, {{"riso1.z", 2}, {"riso1.w", 3}, {"riso2.x", 0, "chroma"}, {"riso2.y", 0, "translucent"},
                              {"riso2.w", 1, "3 x 3 search without moves"}, {"tone.w", 0, "tone inactive at 0, 0, 1"},
                              {"hdr.x", 1}, {"hdr.z", 1}, {"hdr.w", 1}, {"print0.x", 0}, {"print0.y", 1},
                              {"print0.z", 0}, {"print0.w", 3}, {"mask0.x", -1}, {"finish.x", 0.6}, {"finish.y", 2},
                              {"paper.w", 1}, {"ink1.w", 1}, {"back.w", 1}});
  // Plates are numbered from 1 in the block though the array counts from 0.
  EXPECT_EQ(f.cells[0].plate.z, 1);
  EXPECT_EQ(f.cells[1].plate.z, 2);
  EXPECT_EQ(f.cells[0].resolution.x, 32);
}

TEST(RisoParams, ReadersFallBackAsTheKeyTableSays) {
  struct Row {
    const char* why;
    json over;
    // Picks the one lane the row is about, so a row does not depend on the rest of the plan.
    std::function<double(const qv::fx::riso::FramePlan&)> lane;
    double want;
  };
  using P = const qv::fx::riso::FramePlan&;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Source and output share one size here, so the spacing is not divided. In the shift row the
  // default spacing of 4 gives ceil(4 x 7 / 4) = 7 cells on top of the 3 for listed moves.
  const std::vector<Row> rows = {
      {"dot size 1 at scale 1 prints at 2", {{"dotSpacing", 1}}, [](P f) { return f.params.riso0.x; }, 2},
      {"dot size not a number is the default", {{"dotSpacing", "big"}}, [](P f) { return f.params.riso0.x; }, 4},
      {"dot size at least 2 x pixel scale", {{"dotSpacing", 3}, {"__pixelScale", 2}},
       [](P f) { return f.params.riso0.x; }, 4},
      {"gamma 0 is 1", {{"gamma", 0}}, [](P f) { return f.params.tone.z; }, 1},
      {"gamma 1.2 activates the tone", {{"gamma", 1.2}}, [](P f) { return f.params.tone.w; }, 1},
      {"brightness not finite is 0", {{"brightness", nan}}, [](P f) { return f.params.tone.x; }, 0},
      {"a missing overlap mode is opaque", {{"inkOverlapMode", nullptr}},
       [](P f) { return f.params.riso2.y; }, 1},
      {"only the exact text multiplies", {{"inkOverlapMode", "Translucent"}},
       [](P f) { return f.params.riso2.y; }, 1},
      {"duotone", {{"separationMode", "duotone"}}, [](P f) { return f.params.riso2.x; }, 1},
      {"rgb", {{"separationMode", "rgb"}}, [](P f) { return f.params.riso2.x; }, 2},
      {"unknown separation is chroma", {{"separationMode", 7}}, [](P f) { return f.params.riso2.x; }, 0},
      {"stipple by name", {{"ditherMode", "stipple"}}, [](P f) { return f.params.riso0.w; }, 1},
      {"stipple by true", {{"ditherMode", true}}, [](P f) { return f.params.riso0.w; }, 1},
      {"stipple by 1", {{"ditherMode", 1}}, [](P f) { return f.params.riso0.w; }, 1},
      {"0 is halftone", {{"ditherMode", 0}}, [](P f) { return f.params.riso0.w; }, 0},
      {"empty text is halftone", {{"ditherMode", ""}}, [](P f) { return f.params.riso0.w; }, 0},
      {"paper opacity NaN is 1", {{"backgroundOpacity", nan}}, [](P f) { return f.params.paper.w; }, 1},
      {"paper opacity clamps", {{"backgroundOpacity", 3}}, [](P f) { return f.params.paper.w; }, 1},
      {"emissive gain below 0 is 0", {{"emissiveGain", -2}}, [](P f) { return f.params.hdr.x; }, 0},
      {"emissive gain NaN is 1", {{"emissiveGain", nan}}, [](P f) { return f.params.hdr.x; }, 1},
      {"angle not finite is the default", {{"ink1Angle", "x"}},
       [](P f) { return f.params.riso1.x; }, 15 * std::numbers::pi / 180},
      {"bleed not finite is the default", {{"bleed", nan}}, [](P f) { return f.params.riso0.z; }, 0.4},
      {"listed moves search 7 x 7", {{"moves", json::array({{{"area", "whole"}, {"field", "sonar"}, {"sig", "mix"}, {"mark", "lift"}}})}},
       [](P f) { return f.params.riso2.w; }, 3},
      {"a shift move widens the search", {{"moves", json::array({{{"area", "whole"}, {"field", "sonar"}, {"sig", "mix"}, {"mark", "shift"}}})}},
       [](P f) { return f.params.riso2.w; }, 3 + 7},
      {"drift over the pixel scale for the canvas", {{"driftY", 6}, {"__pixelScale", 2}},
       [](P f) { return f.params.print0.w; }, 3},
      {"scale lane at one size", {{"__pixelScale", 0.5}}, [](P f) { return f.params.hdr.w; }, 0.5},
  };
  qv::test::expect_lanes(rows, [](const json& over) { return plan(over); }, qv::test::within_ulps);
  // The output differs from the source, so the lane is a plain 1 instead of the pixel scale of
  // 0.5.
  EXPECT_EQ(plan({{"__pixelScale", 0.5}}, {32, 16}, {16, 8}).params.hdr.w, 1) << "sizes differ";
}

TEST(RisoParams, PrintRunTicksSwellAndStopsAsSet) {
  struct Row {
    const char* why;
    json over;
    double t;
    bool run;
    // Read only when `run` is true; rows without a run fill them with 0.
    double amount, ticks, bleed;
  };
  // Unreadable speed: 0.9 x 5 = 4.5, rounded up to 5 ticks. Amount 2 is first clamped to 1.5, then
  // to 1 for the specks. The amount 0.001 sits on the limit itself, which must be exceeded. At 2.5
  // of 5 seconds the progress is one half, where the swell reaches its full 0.75 x 0.8 = 0.6.
  const std::vector<Row> rows = {
      {"off without animate", {{"animate", false}}, 0, false, 0, 0, 0},
      {"speed not a number: tick rate 0.9, 5 ticks in 5 s",
       {{"animate", true}, {"animSpeed", "fast"}, {"loopDuration", 5}}, 0, true, 0.5, 5, 0},
      {"amount 2 is 1 for the specks", {{"animate", true}, {"animAmount", 2}}, 0, true, 1, 5, 0},
      {"no print run at 0.001", {{"animate", true}, {"animAmount", 0.001}}, 0, false, 0, 0, 0},
      {"extra bleed 0.75 x amount half way", {{"animate", true}, {"animAmount", 0.8}, {"loopDuration", 5}}, 2.5, true,
       0.8, 5, 0.75 * 0.8},
  };
  for (const Row& r : rows) {
    const json values = qv::js::merge(riso_defaults(), r.over);
    const qv::params::Params p = qv::params::Params::from_json(key_names, values);
    const auto run = qv::fx::riso::print_run(p, riso_defaults(), clock_at(values, r.t));
    // Has to be an ASSERT: the lines below read through the optional, which is undefined when it
    // is empty.
    ASSERT_EQ(run.has_value(), r.run) << r.why;
    if (!run) continue;
    EXPECT_DOUBLE_EQ(run->amount, r.amount) << r.why;
    EXPECT_DOUBLE_EQ(run->ticks, r.ticks) << r.why;
    EXPECT_NEAR(run->extra_bleed, r.bleed, 1e-12) << r.why;
  }
}

TEST(RisoParams, PlatesWanderOnlyWhileAnimated) {
  const json still = qv::js::merge(riso_defaults(), {{"animate", false}});
  // Amount 2 is clamped to 1.5, while 0.001 passes unchanged, as the wander has no lower limit.
  const json moving = qv::js::merge(riso_defaults(), {{"animate", true}, {"animAmount", 2}});
  const json small = qv::js::merge(riso_defaults(), {{"animate", true}, {"animAmount", 0.001}});
  // Pixel scale 1, so drift comes out as set.
  auto plates = [](const json& v, double t) {
    const qv::params::Params p = qv::params::Params::from_json(key_names, v);
    return qv::fx::riso::animated_plates(p, riso_defaults(), qv::motion::loop_clock(p, false, t, 0), 1);
  };
  EXPECT_EQ(plates(still, 1.3).angle1, 15);
  EXPECT_EQ(plates(still, 1.3).drift_y, 3);
  const auto a = plates(moving, 1.3);
  EXPECT_NE(a.angle1, 15) << "the wander runs";
  const auto b = plates(small, 1.3);
  EXPECT_NE(b.angle1, 15) << "a tiny amount still wanders, without a print run";
  // Both sets share the same time, speed and loop, so the wander values are the same and only the
  // amount differs, 0.001 against 1.5. The smaller one must therefore stay closer to 15.
  EXPECT_LT(std::fabs(b.angle1 - 15), std::fabs(a.angle1 - 15));
}

TEST(RisoParams, MaskCodesAndFallbacks) {
  struct Row {
    json over;
    qv::blocks::V4 want;
  };
  // Lanes are code, threshold, invert and softness. The "details" row has an unreadable threshold,
  // which falls back to the default 0.15. The "sky" row pairs an unknown name, code -1, with a
  // negative softness, which becomes 0.
  const std::vector<Row> rows = {
      {{{"maskMode", "none"}}, {-1, 0.15, 0, 0}},
      {{{"maskMode", "subject"}}, {0, 0.15, 0, 0}},
      {{{"maskMode", "highlights"}}, {1, 0.15, 0, 0}},
      {{{"maskMode", "shadows"}}, {2, 0.15, 0, 0}},
      {{{"maskMode", "midtones"}}, {3, 0.15, 0, 0}},
      {{{"maskMode", "colorful"}}, {4, 0.15, 0, 0}},
      {{{"maskMode", "edges"}, {"maskInvert", 1}}, {5, 0.15, 1, 0}},
      {{{"maskMode", "details"}, {"maskSoftness", 0.2}, {"maskThreshold", "x"}}, {6, 0.15, 0, 0.2}},
      {{{"maskMode", "sky"}, {"maskSoftness", -1}}, {-1, 0.15, 0, 0}},
  };
  for (const Row& r : rows) {
    const auto m = plan(r.over).params.mask0;
    EXPECT_EQ(m.x, r.want.x) << r.over.dump();
    EXPECT_EQ(m.y, r.want.y) << r.over.dump();
    EXPECT_EQ(m.z, r.want.z) << r.over.dump();
    EXPECT_EQ(m.w, r.want.w) << r.over.dump();
  }
}

TEST(RisoParams, GridsCoverTheTurnedPictureWithTheirPad) {
  // 0.06 + 0.72 + 1 = 1.78, rounded up to 2, which is also the least pad.
  EXPECT_EQ(qv::fx::riso::grid_pad(0.4, 4, false, false), 2);
  EXPECT_EQ(qv::fx::riso::grid_pad(0.4, 4, true, false), 4) << "ceil(0.06 + 2.88 + 1)";
  EXPECT_EQ(qv::fx::riso::grid_pad(3, 2, true, false), 5) << "ceil(0.9 + 2.88 + 1)";
  EXPECT_EQ(qv::fx::riso::grid_pad(0.4, 4, false, true), 9) << "ceil(0.06 + 0.72 + 7 + 1)";
  // The NaN bleed must not reach the grid, where it would spoil the corner cells and the counts.
  EXPECT_EQ(qv::fx::riso::grid_pad(std::nan(""), 4, false, false), 2);
  // The half sides 16 and 8 over a spacing of 4 give cells -4 to 4 and -2 to 2. With the pad and
  // both ends counted that is 13 columns and 9 rows.
  const auto g = qv::fx::riso::plate_grid({32, 16}, 4, 0, 2);
  EXPECT_EQ(g.min_x, -4 - 2);
  EXPECT_EQ(g.min_y, -2 - 2);
  EXPECT_EQ(g.columns, 4 + 2 - g.min_x + 1);
  EXPECT_EQ(g.rows, 2 + 2 - g.min_y + 1);
  const auto turned = qv::fx::riso::plate_grid({32, 16}, 4, std::numbers::pi / 4, 2);
  // At 45 degrees the half height becomes (16 + 8) x 0.7071, about 16.97, or 4.24 cells. The rows
  // then run from -5 - 2 to 4 + 2, which makes 14 against 9.
  EXPECT_GT(turned.rows, g.rows) << "a turned screen spans the diagonal";
  EXPECT_EQ(qv::fx::riso::cell_count(-3), 0u);
  // Too large for 32 bits, so it stops at the largest uint32_t instead of wrapping.
  EXPECT_EQ(qv::fx::riso::cell_count(1e12), 4294967295u);
}

TEST(RisoParams, RotationPairsAreTheF32RoundedAngle) {
  const double a = 15 * std::numbers::pi / 180;
  const auto pair = qv::fx::riso::rotation_pair(a);
  // A trip through f32 changes nothing only if the value was already rounded to f32.
  for (double v : pair) EXPECT_EQ(v, static_cast<double>(static_cast<float>(v))) << "an f32 value";
  // Wide enough for the rounding of the angle and of the result: half a step of an f32 between 0.5
  // and 1 is about 3e-8.
  EXPECT_NEAR(pair[0], std::cos(a), 1e-7);
  EXPECT_NEAR(pair[1], std::sin(a), 1e-7);
}

TEST(RisoParams, DisplayTableIsTheSrgbEncoding) {
  const auto t = qv::fx::riso::display_table();
  // Entry i stands for i / 4096; the one extra entry lets both 0 and 1 have a place of their own.
  ASSERT_EQ(t.size(), 4097u);
  EXPECT_EQ(t[0], 0.0f);
  EXPECT_EQ(t[4096], 1.0f);
  // The last entry on the straight part: 12 / 4096 is about 0.00293, below the sRGB limit of
  // 0.0031308, and 13 / 4096 is already above it.
  EXPECT_EQ(t[12], static_cast<float>(12.92 * 12 / 4096.0)) << "the linear toe";
  // Entry 2048 is the value 0.5, on the power part of the curve. Both sides work in f64 and narrow
  // once at the end, so exact equality is asked for.
  EXPECT_EQ(t[2048], static_cast<float>(1.055 * std::pow(0.5, 1 / 2.4) - 0.055));
}

}  // namespace
