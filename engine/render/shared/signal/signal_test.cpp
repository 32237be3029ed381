/*
 * Checks the parameter readers and loop clocks against small hand-worked cases. Values are
 * compared exactly where a stored number passes through or the arithmetic ends in a whole one;
 * angles allow a few units in the last place.
 */
#include "render/shared/signal/signal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string_view>

namespace {

using nlohmann::json;

// Positions matter: the tests pair each name with its index here, density 0 and seed 1.
constexpr std::array<std::string_view, 2> keys{"density", "seed"};

TEST(SignalParams, NumberOrDefault) {
  // The seed default is text, so a missing seed must come out as 0, not 7.
  const json defaults = {{"density", 0.62}, {"seed", "7"}};
  struct Row {
    json values;
    double want_density, want_seed;
    const char* why;
  } rows[] = {
      {{{"density", 0.3}, {"seed", 2}}, 0.3, 2, "finite values are read"},
      {{{"density", "0.4"}}, 0.4, 0, "texts coerce; a default that is text counts as none"},
      {{{"density", "x"}, {"seed", nullptr}}, 0.62, 0, "NaN takes the default; null is 0"},
      {json::object(), 0.62, 0, "missing"},
  };
  for (const Row& r : rows) {
    const qv::params::Params p = qv::params::Params::from_json(keys, r.values);
    EXPECT_EQ(qv::signal::number_or_default(p, {"density", 0}, defaults), r.want_density) << r.why;
    EXPECT_EQ(qv::signal::number_or_default(p, {"seed", 1}, defaults), r.want_seed) << r.why;
  }
  // A null json is not an object, so the member lookup is skipped and 0 remains.
  const qv::params::Params none = qv::params::Params::from_json(keys, json::object());
  EXPECT_EQ(qv::signal::number_or_default(none, {"density", 0}, json()), 0) << "no defaults object";
}

TEST(SignalParams, MaskCodes) {
  // Fallback -1 is no valid code, so it cannot be mistaken for a match; "Edges" gives its fallback
  // 0 and not 5, because case counts.
  struct Row {
    json value;
    double fallback, want;
  } rows[] = {
      {"subject", -1, 0}, {"highlights", -1, 1}, {"shadows", -1, 2}, {"midtones", -1, 3},
      {"colorful", -1, 4}, {"edges", -1, 5},     {"none", -1, -1},   {"Edges", 0, 0},
      {3, -1, -1},
  };
  for (const Row& r : rows) EXPECT_EQ(qv::signal::mask_code(&r.value, r.fallback), r.want) << r.value.dump();
  EXPECT_EQ(qv::signal::mask_code(nullptr, 0), 0);
}

TEST(SignalParams, LoopTicksWrapIntoTheLoop) {
  EXPECT_EQ(qv::signal::loop_tick(3, 5, 0), 0);
  EXPECT_EQ(qv::signal::loop_tick(3, 5, 0.26), 3) << "15 ticks: floor(3.9)";
  EXPECT_EQ(qv::signal::loop_tick(3.5, 5, 0.999), 17) << "18 ticks, the last";
  EXPECT_EQ(qv::signal::loop_tick(0, 5, 0.7), 0) << "at least one tick";
  EXPECT_EQ(qv::signal::loop_tick(3, 5, -0.1), 13) << "a negative phase wraps";
}

TEST(SignalParams, WholeCyclesCloseOverTheLoop) {
  EXPECT_EQ(qv::signal::whole_cycles(1.6, 5, 0), 8);
  EXPECT_EQ(qv::signal::whole_cycles(0.35, 5, 0), 2) << "floor(1.75 + 0.5)";
  // 0.01 x 5 + 0.5 floors to 0, and the lower bound lifts it to 1.
  EXPECT_EQ(qv::signal::whole_cycles(0.01, 5, 0), 1) << "at least one cycle";
  EXPECT_EQ(qv::signal::whole_cycles(0.00005, 5, 0), 0) << "idle below the threshold";
  EXPECT_EQ(qv::signal::whole_cycles(std::nan(""), 5, 1), 1);
  const double a = qv::signal::loop_angle(1.8, 5, 0.25);
  EXPECT_DOUBLE_EQ(a, 2 * std::numbers::pi * 1 * 0.25) << "1.8 rad/s is floor(1.43 + 0.5) = 1 turn per 5 s";
  // loop_angle passes an idle count of 1, so half a loop is half a turn.
  EXPECT_DOUBLE_EQ(qv::signal::loop_angle(0, 5, 0.5), std::numbers::pi) << "a still clock still turns once";
}

}  // namespace
