/*
 * Checks how a step's JSON parameters and the clock become the lane blocks for field motion,
 * displacement and moves. A typical test walks a table of small JSON steps, packs them through
 * `qv::params::Get` and compares whole lanes, so one row pins parsing, defaults, clamps and lane
 * order together. The yes/no questions beside the packers are asked of the same kind of steps,
 * often right at a threshold. The tests share no mutable state, so their order does not matter.
 */
#include "render/shared/motion/packing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using nlohmann::json;
using qv::blocks::V2;
using qv::blocks::V4;
namespace motion = qv::motion;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Lanes compare as the f32 the writer stores.
float f32(double v) { return static_cast<float>(v); }

void expect_lanes(const V4& got, std::array<double, 4> want, const std::string& why) {
  EXPECT_EQ(f32(got.x), f32(want[0])) << why << " x";
  EXPECT_EQ(f32(got.y), f32(want[1])) << why << " y";
  EXPECT_EQ(f32(got.z), f32(want[2])) << why << " z";
  EXPECT_EQ(f32(got.w), f32(want[3])) << why << " w";
}

void expect_lanes(const V2& got, std::array<double, 2> want, const std::string& why) {
  EXPECT_EQ(f32(got.x), f32(want[0])) << why << " x";
  EXPECT_EQ(f32(got.y), f32(want[1])) << why << " y";
}

double srgb(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// Null is not handled alike for all keys: a null drive takes the default 0.35, while a null scale
// becomes 0 and is then raised to the 0.1 floor. Text that is no number gives drive 0, not its
// default.
TEST(FieldMotion, KeysFallBackAndClamp) {
  struct Row {
    const char* why;
    json step;
    std::array<double, 4> f0;  // mode, blend, drive, scale
  } rows[] = {
      {"defaults", json::object(), {0, 0, 0.35, 4}},
      {"names to codes", {{"fieldMode", "interference"}, {"fieldBlend", "modulate"}}, {9, 2, 0.35, 4}},
      {"a number 3 is not a name", {{"fieldMode", 3}}, {0, 0, 0.35, 4}},
      {"unknown name is off", {{"fieldMode", "Ripple"}}, {0, 0, 0.35, 4}},
      {"null drive is the default", {{"fieldDrive", nullptr}}, {0, 0, 0.35, 4}},
      {"drive 2 clamps to 1", {{"fieldDrive", 2}}, {0, 0, 1, 4}},
      {"non-finite drive gives 0", {{"fieldDrive", "x"}}, {0, 0, 0, 4}},
      {"null scale reads 0, raised to 0.1", {{"fieldScale", nullptr}}, {0, 0, 0.35, 0.1}},
      {"scale as text", {{"fieldScale", " 7.5 "}}, {0, 0, 0.35, 7.5}},
  };
  for (const Row& r : rows) {
    auto b = motion::field_motion_block(qv::params::Get(r.step), false, 0, 0);
    expect_lanes(b.f0, r.f0, r.why);
  }
}

TEST(FieldMotion, ChannelsClamp) {
  json step = {{"fieldGap", 2},       {"fieldGapStyle", "both"}, {"cellRotate", -1},   {"cellTruchet", 0.25},
               {"fieldScatter", 5},   {"cellSettle", "0.5"},     {"temporalDither", 1}, {"tonePump", 0.125},
               {"paletteMarch", 0.5}, {"cascade", true},         {"cellFlip", 0.75},   {"fieldPalette", "ice"},
               {"__pixelScale", 2}};
  auto b = motion::field_motion_block(qv::params::Get(step), false, 0, 0);
  // The gap style is a code here: "both" is stored as 3. Time 0 makes the phase 0 whatever the
  // speed.
  expect_lanes(b.f1, {0, 0.95, 3, 0}, "f1: phase at t 0, gap to 0.95, both, rotate clamped up");
  // In order: truchet, scatter clamped from 5 to 1, settle parsed from text, dither.
  expect_lanes(b.f2, {0.25, 1, 0.5, 1}, "f2");
  // In order: tone pump, palette march, cascade with true stored as 1, and the palette switch.
  expect_lanes(b.f3, {0.125, 0.5, 1, 1}, "f3: palette on");
  expect_lanes(b.f4, {0.75, 2, 0, 5}, "f4: flip, pixel scale, progress, loop");
  expect_lanes(b.pal0, {srgb(0x06 / 255.0), srgb(0x12 / 255.0), srgb(0x1f / 255.0), 1}, "ice stop 0");
  expect_lanes(b.pal4, {srgb(0xea / 255.0), srgb(0xf7 / 255.0), srgb(0xff / 255.0), 1}, "ice stop 4");
}

// Names match by case, so "Ember" is as unknown as a number or null.
TEST(FieldMotion, PaletteOutsideTheTableIsOff) {
  for (json palette : {json("fire"), json(3), json(nullptr), json("Ember")}) {
    json step = {{"fieldPalette", palette}};
    auto b = motion::field_motion_block(qv::params::Get(step), false, 0, 0);
    EXPECT_EQ(b.f3.w, 0) << palette.dump();
    // With the palette off the stops are still written, as black with w 1; f3.w alone tells that
    // no palette is in use.
    for (const V4& stop : {b.pal0, b.pal1, b.pal2, b.pal3, b.pal4}) expect_lanes(stop, {0, 0, 0, 1}, palette.dump());
  }
  auto ember = motion::field_palette_stops("ember");
  EXPECT_DOUBLE_EQ(ember[2][0], srgb(0xEF / 255.0));
}

// Phase is a whole number of cycles times the progress through one repeat, so it meets itself at
// the loop point. Cycles are speed times the full loop, at least 1 for a positive speed: 0.001 x 5
// s still gives 1. With repeats, 0.5 x 4 s gives 2 cycles, the period is 4 / 2 = 2 s, and time 3
// is half way through the second repeat: phase 2 x 0.5 = 1. The loop lane keeps the full 4 s.
TEST(FieldMotion, PhaseRunsWholeCyclesPerRepeat) {
  struct Row {
    const char* why;
    json step;
    bool doc_loop;
    double doc_loop_s, time;
    double phase, progress, loop;
  } rows[] = {
      {"speed 0.6 over 5 s: 3 cycles, half way", json::object(), false, 0, 2.5, 1.5, 0.5, 5},
      {"speed 0 freezes the phase", {{"fieldSpeed", 0}}, false, 0, 2.5, 0, 0.5, 5},
      {"negative speed freezes it", {{"fieldSpeed", -1}}, false, 0, 2.5, 0, 0.5, 5},
      {"tiny speed still one cycle", {{"fieldSpeed", 0.001}}, false, 0, 2.5, 0.5, 0.5, 5},
      {"document loop 10 s: 6 cycles", json::object(), true, 10, 2.5, 1.5, 0.25, 10},
      {"document loop off ignores its seconds", json::object(), false, 10, 2.5, 1.5, 0.5, 5},
      {"2 repeats of 4 s: period 2, 2 cycles", {{"motionLoop", 4}, {"motionRepeats", 2}, {"fieldSpeed", 0.5}},
       false, 0, 3, 1, 0.5, 4},
  };
  for (const Row& r : rows) {
    // The packer takes the time before the document's loop seconds, the reverse of Row's order.
    // Both are doubles, so swapping them would still compile.
    auto b = motion::field_motion_block(qv::params::Get(r.step), r.doc_loop, r.time, r.doc_loop_s);
    EXPECT_EQ(f32(b.f1.x), f32(r.phase)) << r.why;
    EXPECT_EQ(f32(b.f4.z), f32(r.progress)) << r.why;
    EXPECT_EQ(f32(b.f4.w), f32(r.loop)) << r.why;
  }
}

// The flip threshold is exclusive, so exactly 0.001 does not count. A gap style matters only
// together with a gap, and then only if it resizes the cell.
TEST(FieldMotion, NeedsForward) {
  struct Row {
    json step;
    bool want;
    const char* why;
  } rows[] = {
      {json::object(), false, "defaults"},
      {{{"cellRotate", 0.5}}, true, "rotation"},
      {{{"cellFlip", 0.002}}, true, "flip above 0.001"},
      {{{"cellFlip", 0.001}}, false, "flip at 0.001"},
      {{{"fieldGap", 0.5}, {"fieldGapStyle", "fade"}}, false, "fade keeps the quad"},
      {{{"fieldGap", 0.5}, {"fieldGapStyle", "shrink"}}, true, "shrink"},
      {{{"fieldGapStyle", "both"}}, false, "style without a gap"},
      {{{"tonePump", 1}}, false, "pump is per pixel"},
  };
  for (const Row& r : rows) EXPECT_EQ(motion::field_needs_forward(qv::params::Get(r.step)), r.want) << r.why;
}

// The value is compared as text with the names, so the number 2 does not select code 2. The null
// and absent cases pass defaults other than "off" so that the default's code can be told from the
// 0 of a failed match.
TEST(CodeOf, Values) {
  json text = "sweep", number = 2, null_value = nullptr, array = json::array({"sweep"});
  EXPECT_EQ(motion::code_of(motion::field_modes, &text, "off"), 2);
  EXPECT_EQ(motion::code_of(motion::field_modes, &number, "off"), 0) << "\"2\" is no name";
  EXPECT_EQ(motion::code_of(motion::field_modes, &null_value, "ripple"), 1) << "null is the default name";
  EXPECT_EQ(motion::code_of(motion::field_modes, nullptr, "spiral"), 3) << "absent is the default name";
  EXPECT_EQ(motion::code_of(motion::field_modes, &array, "off"), 0) << "compact JSON form";
}

// The second wobble lane is speed x loop seconds / (2 pi). Multiplied by 2 pi and the loop
// progress it gives back speed x elapsed seconds: speed 2 at 1.25 s of a 5 s loop is 2 pi x 1.59 x
// 0.25 = 2.5. The time pair is the progress and the pixel scale.
TEST(Displacement, Lanes) {
  struct Row {
    const char* why;
    json step;
    double time;
    std::array<double, 2> scatter, wind, wobble, t;
  } rows[] = {
      {"defaults", json::object(), 0, {0, 0}, {0, 0}, {0, 5 / (2 * std::numbers::pi)}, {0, 1}},
      {"negative and NaN lanes to 0",
       {{"scatterX", -3}, {"scatterY", "x"}, {"windForce", -1}, {"wobble", -2}},
       0,
       {0, 0},
       {0, 0},
       {0, 5 / (2 * std::numbers::pi)},
       {0, 1}},
      {"values, angle in radians, wobble rate over the loop",
       {{"scatterX", 12}, {"scatterY", 4}, {"windAngle", 90}, {"windForce", 30}, {"wobble", 6},
        {"wobbleSpeed", 2}, {"__pixelScale", 0.5}},
       1.25,
       {12, 4},
       {std::numbers::pi / 2, 30},
       {6, 2 * 5 / (2 * std::numbers::pi)},
       {0.25, 0.5}},
      {"wobble speed text that fails gives 1", {{"wobbleSpeed", "fast"}}, 0, {0, 0}, {0, 0},
       {0, 5 / (2 * std::numbers::pi)}, {0, 1}},
      {"pixel scale 0 reads 1", {{"__pixelScale", 0}}, 0, {0, 0}, {0, 0}, {0, 5 / (2 * std::numbers::pi)}, {0, 1}},
  };
  for (const Row& r : rows) {
    auto d = motion::displacement_block(qv::params::Get(r.step), false, r.time, 0);
    expect_lanes(d.scatter, r.scatter, std::string(r.why) + " scatter");
    expect_lanes(d.wind, r.wind, std::string(r.why) + " wind");
    expect_lanes(d.wobble, r.wobble, std::string(r.why) + " wobble");
    expect_lanes(d.time, r.t, std::string(r.why) + " time");
  }
  // The document's 8 s loop wins over the step's own motionLoop of 3: progress is 2 / 8 = 0.25.
  auto doc = motion::displacement_block(qv::params::Get(json{{"motionLoop", 3}}), true, 2, 8);
  expect_lanes(doc.wobble, {0, 8 / (2 * std::numbers::pi)}, "document loop seconds drive the wobble rate");
  expect_lanes(doc.time, {0.25, 1}, "document loop progress");
}

// The scatter threshold is exclusive at 0.001, and numeric text counts as a number.
TEST(Displacement, HasDisplacement) {
  EXPECT_FALSE(motion::has_displacement(qv::params::Get(json::object())));
  EXPECT_FALSE(motion::has_displacement(qv::params::Get(json{{"scatterX", 0.001}})));
  EXPECT_TRUE(motion::has_displacement(qv::params::Get(json{{"wobble", "2"}})));
  EXPECT_FALSE(motion::has_displacement(qv::params::Get(json{{"windAngle", 90}}))) << "angle alone moves nothing";
}

// An array holding one complete move; only the mark varies, which is what decides whether a move
// shifts.
json moves_list(const char* mark) {
  return json::array({{{"area", "whole"}, {"field", "ripple"}, {"sig", "kick"}, {"mark", mark}}});
}

TEST(Moves, BlockCopiedWhenPresent) {
  qv::StepClock clock;
  // 68 floats are the head's 4 plus 16 rows of 4. Each slot holds its index plus 0.5, exact in f32
  // and unique, so a misplaced lane shows up.
  std::array<float, 68> m{};
  for (size_t i = 0; i < 68; ++i) m[i] = static_cast<float>(i) + 0.5f;
  clock.moves = m;
  json step = {{"moves", moves_list("lift")}};
  auto b = motion::moves_block(qv::params::Get(step), clock, "edge");
  ASSERT_TRUE(b.ok()) << b.message();
  expect_lanes(b->head, {0.5, 1.5, 2.5, 3.5}, "head");
  for (size_t row = 0; row < 16; ++row) {
    // Row r starts at slot 4 + 4r: row 0 at 4.5, and row 15 ends at 67.5, the last slot.
    double at = 4 + 4.0 * row + 0.5;
    expect_lanes(b->moves[row], {at, at + 1, at + 2, at + 3}, "row " + std::to_string(row));
  }
}

TEST(Moves, AbsentBlock) {
  qv::StepClock clock;
  // A step that lists moves needs the clock's block; without it packing fails, with the caller's
  // label leading the message.
  auto missing = motion::moves_block(qv::params::Get(json{{"moves", moves_list("lift")}}), clock, "edge");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "edge: sound moves are not ported");

  // No key, an empty list and a value that is no list all count as having no moves, so the missing
  // clock block is no error and the result is all zeros.
  for (json step : {json::object(), json{{"moves", json::array()}}, json{{"moves", "lift"}}}) {
    auto b = motion::moves_block(qv::params::Get(step), clock, "edge");
    ASSERT_TRUE(b.ok()) << step.dump();
    expect_lanes(b->head, {0, 0, 0, 0}, step.dump());
    for (const V4& row : b->moves) expect_lanes(row, {0, 0, 0, 0}, step.dump());
  }
}

// `has_moves` looks at the raw list, while `moves_listed` asks what is left after normalising, so
// a list holding only 42 passes the first and fails the second.
TEST(Moves, ListedAndShift) {
  json lift = {{"moves", moves_list("lift")}}, shift = {{"moves", moves_list("shift")}};
  json junk = {{"moves", json::array({42})}};
  EXPECT_TRUE(motion::has_moves(qv::params::Get(junk))) << "not normalised";
  EXPECT_FALSE(motion::moves_listed(qv::params::Get(junk))) << "nothing survives normalising";
  EXPECT_TRUE(motion::moves_listed(qv::params::Get(lift)));
  EXPECT_FALSE(motion::moves_shift(qv::params::Get(lift)));
  EXPECT_TRUE(motion::moves_shift(qv::params::Get(shift)));
}

}  // namespace
