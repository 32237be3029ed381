/*
 * Checks how loop_clock turns step settings and a time into a position in a repeating loop, and
 * how loop_wander drifts along it. The clock tests are mostly tables whose rows build a JSON step,
 * pass it through clock_of and compare exactly, printing the row's reason on failure. The wander
 * tests build one clock and then overwrite its progress, which samples points of the loop without
 * working back through a time.
 */
#include "render/shared/motion/motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using nlohmann::json;
using qv::motion::LoopClock;
using qv::motion::loop_clock;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// With doc_loop on, the default doc_loop_s of 0 is no usable length, so the step's own loop length
// is taken.
LoopClock clock_of(const json& step, bool doc_loop, double time, double doc_loop_s = 0) {
  return loop_clock(qv::params::Get(step), doc_loop, time, doc_loop_s);
}

// Progress is the share of one repeat, not of the whole loop: 6 s in 3 repeats gives a period of 2
// s, so time 5 lands at local 1 and progress 0.5. Phase is a share of the loop added to the time:
// 3.75 + 0.5 * 5 = 6.25, which wraps to 1.25.
TEST(LoopClock, WrapsTimeIntoTheLoop) {
  struct Row {
    const char* why;
    json step;
    double time;
    double local, period, progress;
  } rows[] = {
      {"half way through the default 5 s loop", json::object(), 7.5, 2.5, 5, 0.5},
      {"negative time wraps forwards", json::object(), -1, 4, 5, 0.8},
      {"infinite time counts as 0", json::object(), inf, 0, 5, 0},
      {"NaN time counts as 0", json::object(), nan, 0, 5, 0},
      {"3 repeats of a 6 s loop", {{"motionLoop", 6}, {"motionRepeats", 3}}, 5, 1, 2, 0.5},
      {"phase -0.25 adds three quarters of the loop", {{"motionPhase", -0.25}}, 0, 3.75, 5, 0.75},
      {"phase 1.25 adds a quarter", {{"motionPhase", 1.25}}, 0, 1.25, 5, 0.25},
      {"phase wraps once past the loop", {{"motionPhase", 0.5}}, 3.75, 1.25, 5, 0.25},
      {"a non-numeric phase is ignored", {{"motionPhase", "x"}}, 1, 1, 5, 0.2},
  };
  for (const Row& r : rows) {
    LoopClock c = clock_of(r.step, false, r.time);
    EXPECT_EQ(c.local, r.local) << r.why;
    EXPECT_EQ(c.period, r.period) << r.why;
    EXPECT_EQ(c.progress, r.progress) << r.why;
  }
}

// The order is document loop, motionLoop, loopDuration, then 5 s; a candidate that is not finite
// and positive passes the choice on.
TEST(LoopClock, LoopLengthFallsBackInOrder) {
  struct Row {
    const char* why;
    json step;
    bool doc_loop;
    double doc_loop_s;
    double loop;
  } rows[] = {
      {"document loop wins when on", {{"motionLoop", 3}}, true, 8, 8},
      {"document loop off", {{"motionLoop", 3}}, false, 8, 3},
      {"document loop of 0 s falls back", {{"motionLoop", 3}}, true, 0, 3},
      {"document loop of NaN falls back", {{"loopDuration", 4}}, true, nan, 4},
      {"infinite document loop falls back", json::object(), true, inf, 5},
      {"motionLoop not positive: loopDuration", {{"motionLoop", -2}, {"loopDuration", 4}}, false, 0, 4},
      {"motionLoop as text converts", {{"motionLoop", " 2.5 "}}, false, 0, 2.5},
      {"nothing usable gives 5", {{"motionLoop", 0}, {"loopDuration", "x"}}, true, 0, 5},
  };
  for (const Row& r : rows) EXPECT_EQ(clock_of(r.step, r.doc_loop, 0, r.doc_loop_s).loop, r.loop) << r.why;
}

TEST(LoopClock, RepeatsRoundAndClamp) {
  struct Row {
    json repeats;
    double expected;
    const char* why;
  } rows[] = {
      {2.5, 3, "halves round up"},
      {0, 1, "below 1 clamps"},
      {-4, 1, "negative clamps"},
      {12, 8, "above 8 clamps"},
      {"auto", 1, "text that is not a number"},
      {nullptr, 1, "null reads 0, clamped to 1"},
      {"4", 4, "numeric text"},
  };
  for (const Row& r : rows) {
    json step = {{"motionRepeats", r.repeats}};
    EXPECT_EQ(clock_of(step, false, 0).repeats, r.expected) << r.why;
  }
  // The table always writes the key, so a step without it needs its own check.
  EXPECT_EQ(clock_of(json::object(), false, 0).repeats, 1) << "absent";
}

TEST(LoopClock, SeedIsMotionSeedWhenFinite) {
  EXPECT_EQ(clock_of({{"motionSeed", 3}}, false, 0).seed, 3);
  EXPECT_EQ(clock_of({{"motionSeed", "x"}}, false, 0).seed, 0);
  EXPECT_EQ(clock_of(json::object(), false, 0).seed, 0);
}

// Reads through Params built on a key list rather than plain JSON: 4 s in 2 repeats gives a period
// of 2, and time 3 wraps to 1.
TEST(LoopClock, ReadsStepParams) {
  static constexpr std::string_view keys[] = {"enabled", "__pixelScale", "motionLoop", "motionRepeats"};
  auto p = qv::params::Params::from_json(keys, {{"motionLoop", 4}, {"motionRepeats", 2}});
  LoopClock c = loop_clock(p, false, 3, 0);
  EXPECT_EQ(c.loop, 4);
  EXPECT_EQ(c.period, 2);
  EXPECT_EQ(c.local, 1);
}

TEST(LoopWander, RateZeroHoldsStill) {
  LoopClock c = clock_of({{"motionSeed", 2}}, false, 0);
  auto at_start = qv::motion::loop_wander(c, 0, 11);
  c.progress = 0.37;
  auto later = qv::motion::loop_wander(c, 0, 11);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(at_start[i], later[i]) << "output " << i << ": one lattice cell";
  // The third argument and the seed are summed, so here the base is 13.
  double b = 11 + 2;
  EXPECT_EQ(later[3], 0.25 * std::sin(0.27 * b) + 0.45 * std::sin(b));
  // Equality also proves that no output became NaN, since NaN never equals itself.
  auto nan_rate = qv::motion::loop_wander(c, nan, 11);
  EXPECT_EQ(nan_rate, later) << "NaN rate holds still too";
}

TEST(LoopWander, ClosesAtTheSeamAndStaysInRange) {
  LoopClock c = clock_of(json::object(), false, 0);
  auto start = qv::motion::loop_wander(c, 1.3, 29);
  c.progress = 1;  // the seam, as the end of the loop
  auto seam = qv::motion::loop_wander(c, 1.3, 29);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(start[i], seam[i], 1e-9) << "output " << i;
  // An output that never moved would pass the seam and range checks, so movement is checked
  // separately.
  bool moved = false;
  // The step is 1/16, exact in binary, so the loop takes 16 samples without drift and stops before
  // 1.
  for (double q = 0; q < 1; q += 0.0625) {
    c.progress = q;
    auto v = qv::motion::loop_wander(c, 1.3, 29);
    for (double x : v) {
      EXPECT_GE(x, -1);
      EXPECT_LE(x, 1);
    }
    if (v[0] != start[0]) moved = true;
  }
  EXPECT_TRUE(moved);
}

}  // namespace
