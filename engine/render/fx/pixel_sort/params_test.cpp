/*
 * Checks the frame plan of the pixel sort as plain arithmetic, without a GPU. The plan helper
 * turns JSON values into parameters, builds the loop clock from those same parameters and plans a
 * 40 x 20 picture unless a test says otherwise. The tests go from key order, angles and line
 * geometry over streak reach, fallbacks and animation to the limits at which line work is dropped.
 * Several expectations repeat the plan's own expressions with the same fdlibm calls, so they
 * compare exactly.
 */
#include "render/fx/pixel_sort/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "render/js/fdlibm.h"
#include "render/js/js.h"
#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::fx::pixel_sort::key_names;
using qv::fx::pixel_sort::SortPlan;

// Room for 33,554,432 words of 4 bytes.
constexpr uint64_t lavapipe_limit = 134217728;  // the 128 MiB storage binding floor

qv::motion::LoopClock clock_at(const qv::params::Params& p, double t) { return qv::motion::loop_clock(p, false, t, 0); }

// Keys left out fall back to the reader's own value, not to the render defaults; a test that needs
// those starts from defaults(). Source and output are alike unless given, so the streak is not
// rescaled.
SortPlan plan(const json& values, qv::Size source = {40, 20}, qv::Size output = {40, 20}, double t = 0,
              uint64_t limit = lavapipe_limit) {
  const qv::params::Params p = qv::params::Params::from_json(key_names, values);
  return qv::fx::pixel_sort::plan_sort(p, clock_at(p, t), source, output, 0, limit);
}

json defaults() { return qv::test::render_defaults("pixelSort"); }

TEST(PixelSortParams, KeysAreTheCommonOnesThenTheEffectsOwn) {
  // Positions matter as well as names: 0 to 34 are the common keys and 35 to 49 the effect's 15
  // own.
  qv::test::expect_key_list(key_names, 50, {{0, "moves"}, {34, "motionAmountKey"}, {35, "angle"}, {49, "threshold"}});
}

TEST(PixelSortParams, ModesAndDirections) {
  struct Row {
    json angle;
    double mode;
    // Kept apart from the angle because that may be text or null, which has no degrees to compute
    // with.
    double degrees;  // of the direction vectors
    const char* why;
  } rows[] = {
      {0, 0, 0, "right"},
      {90.4, 1, 90.4, "rounds to 90: cardinal mode, vectors from the unrounded angle"},
      {180, 2, 180, "left"},
      {-90, 3, -90, "-90 is 270: up"},
      {45, 4, 45, "a custom angle"},
      {"abc", 0, 0, "not a number reads 0"},
      {nullptr, 0, 0, "null reads 0"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    const SortPlan p = plan({{"angle", r.angle}});
    EXPECT_EQ(p.params.mode, r.mode);
    // Same order of operations as in plan_sort; another order could change the last bit and break
    // the exact comparisons.
    const double a = r.degrees * std::numbers::pi / 180;
    EXPECT_EQ(p.params.direction.x, qv::fdlibm::cos(a));
    EXPECT_EQ(p.params.direction.y, qv::fdlibm::sin(a));
    EXPECT_EQ(p.params.perpendicular.x, -qv::fdlibm::sin(a));
  }
}

TEST(PixelSortParams, LineGeometry) {
  const SortPlan right = plan({{"angle", 0}});
  EXPECT_EQ(right.params.lineLength, 40);
  EXPECT_EQ(right.params.lineCount, 20);
  EXPECT_EQ(right.lines, 20);
  const SortPlan down = plan({{"angle", 90}});
  EXPECT_EQ(down.params.lineLength, 20);
  EXPECT_EQ(down.params.lineCount, 40);

  const SortPlan diagonal = plan({{"angle", 45}});
  const double c = qv::fdlibm::cos(std::numbers::pi / 4), s = qv::fdlibm::sin(std::numbers::pi / 4);
  EXPECT_EQ(diagonal.params.lineLength, std::floor(40 * c + 20 * s) + 1);
  // Across the lines the extremes are the corners (0, 20) and (40, 0).
  EXPECT_EQ(diagonal.params.lineCount, std::ceil(20 * c) - std::floor(-40 * s) + 1);
  EXPECT_EQ(diagonal.params.lineOrigin.x, std::floor(-40 * s));
  EXPECT_EQ(diagonal.params.lineOrigin.y, 0);
  EXPECT_EQ(diagonal.lines, std::min(diagonal.params.lineCount, 64.0)) << "at most W + H + 4 lines";

  const SortPlan one = plan(json::object(), {1, 1}, {1, 1});
  EXPECT_EQ(one.params.lineLength, 1) << "a 1 x 1 source: one line of one pixel";
  EXPECT_EQ(one.lines, 1);
  EXPECT_EQ(one.columns, 2);
  // 1 + 1 + 4 = 6 slots over 2 columns.
  EXPECT_EQ(one.rows, 3);
}

TEST(PixelSortParams, StreakAndPageSpan) {
  EXPECT_EQ(plan({{"streak", 1}}).params.streak, 12) << "the floor of 12 applies after scaling";
  EXPECT_EQ(plan({{"streak", 30}}, {40, 20}, {20, 10}).params.streak, 60) << "a half-wide output doubles it";
  EXPECT_EQ(plan({{"streak", "x"}}).params.streak, 213);
  // Streak 20 x intensity 1 x 1.4 + 1 = 29 -> 32; the diagonal bound is 46.7.
  EXPECT_EQ(plan({{"streak", 20}, {"intensity", 1}}).params.pageSpan, 32);
  // 500 x 2 x 1.4 + 1 = 1401 is cut to the diagonal's 46.7, rounded up to 47, and the next power
  // of two is 64.
  EXPECT_EQ(plan({{"streak", 500}, {"intensity", 2}}).params.pageSpan, 64) << "held by the diagonal";
  // 20 x -3 x 1.4 + 1 = -83.
  EXPECT_EQ(plan({{"streak", 20}, {"intensity", -3}}).params.pageSpan, 1) << "a negative reach bound is 1";

  // A diagonal beyond 16382 pixels and a huge reach: no line work.
  const SortPlan huge = plan({{"streak", 1e6}, {"intensity", 10}}, {16384, 2}, {16384, 2});
  EXPECT_EQ(huge.lines, 0);
  EXPECT_EQ(huge.params.pageSpan, 16384);
  // The map depends on the picture's size and the buffer limit, not on the reach: 16384 x 2 words
  // fit, so it stays whole without line work.
  EXPECT_TRUE(huge.mapped);
}

TEST(PixelSortParams, FallbacksAndClamps) {
  const SortPlan odd = plan({{"gamma", "Infinity"}, {"emissiveGain", -2}, {"streakGain", 1}, {"threshold", 4},
                             {"randomness", -1}, {"reverse", "yes"}, {"brightness", "x"}});
  EXPECT_EQ(odd.params.gamma, 1);
  EXPECT_EQ(odd.params.emissiveGain, 0);
  EXPECT_EQ(odd.params.streakGain, 1);
  // A finite threshold out of range is clamped, unlike the unreadable brightness, which takes its
  // fallback.
  EXPECT_EQ(odd.params.threshold, 1);
  EXPECT_EQ(odd.params.randomness, 0);
  EXPECT_EQ(odd.params.reverse, 1);
  EXPECT_EQ(odd.params.brightness, 0);
  const SortPlan empty = plan(json::object());
  EXPECT_EQ(empty.params.threshold, 0.33);
  EXPECT_EQ(empty.params.randomness, 0.39);
  EXPECT_EQ(empty.params.intensity, 1);
  EXPECT_EQ(empty.params.pixelScale, 1);
  EXPECT_EQ(empty.params.rasterResolution.x, 40);
}

TEST(PixelSortParams, Animation) {
  json values = defaults();
  values["animate"] = false;
  values["threshold"] = 0.33;
  // A time inside the loop shows that the clock has no effect while "animate" is false.
  const SortPlan still = plan(values, {40, 20}, {40, 20}, 1.3);
  EXPECT_FALSE(still.flowing);
  EXPECT_EQ(still.params.flowAmount, 0);
  EXPECT_EQ(still.params.flowPhase, 0);
  EXPECT_EQ(still.params.flowLenCycles, 1);
  EXPECT_EQ(still.params.flowFlickTicks, 1);
  EXPECT_EQ(still.params.threshold, 0.33);

  values["animate"] = true;
  values["animSpeed"] = 2;
  values["animAmount"] = 0.55;
  const SortPlan moving = plan(values, {40, 20}, {40, 20}, 1.3);
  EXPECT_TRUE(moving.flowing);
  EXPECT_EQ(moving.params.flowAmount, 0.55);
  EXPECT_DOUBLE_EQ(moving.params.flowPhase, 1.3 / 5);
  EXPECT_EQ(moving.params.flowFlickTicks, 8) << "floor(0.8 x 2 x 5 + 0.5)";
  EXPECT_EQ(moving.params.flowLenCycles, 2) << "floor(0.2 x 2 x 5 + 0.5)";
  EXPECT_NE(moving.params.direction.y, 0) << "the angle moved";
  EXPECT_GE(moving.params.threshold, 0.05);
  EXPECT_LE(moving.params.threshold, 0.95);
  // Reach bound with flow: (213 x 1.6 x 1.4) x 1.5 + 1 = 716.7, held by the diagonal 46.7.
  EXPECT_EQ(moving.params.pageSpan, 64);

  values["animAmount"] = 0.0005;
  const SortPlan tiny = plan(values, {40, 20}, {40, 20}, 1.3);
  EXPECT_FALSE(tiny.flowing) << "flow amount at most 0.001";
  EXPECT_EQ(tiny.params.flowFlickTicks, 1);
  EXPECT_NE(tiny.params.direction.y, 0) << "but the angle still moves a little";

  // 6.3 is 1.3 plus one loop of 5 seconds; the phase is computed from another time, so a tolerance
  // replaces exact equality.
  const SortPlan seam = plan(values, {40, 20}, {40, 20}, 6.3);
  EXPECT_NEAR(seam.params.direction.y, tiny.params.direction.y, 1e-12) << "the loop closes";
}

TEST(PixelSortParams, BatchesAndBuffers) {
  const SortPlan small = plan(json::object());
  // 104,857 lines of 40 words would fit a batch, so all 20 lines share one.
  EXPECT_EQ(small.batch, 20);
  EXPECT_EQ(small.segment_words, 40 * 20);
  EXPECT_EQ(small.map_words, 800);

  // 3840 x 2160 rows: 1092 lines a batch of 4,194,304 words.
  const SortPlan uhd = plan({{"streak", 20}}, {3840, 2160}, {3840, 2160});
  EXPECT_EQ(uhd.lines, 2160);
  // 4,194,304 / 3840 = 1092.3, rounded down, so 2160 lines take two batches.
  EXPECT_EQ(uhd.batch, 1092);
  EXPECT_LE(uhd.segment_words, qv::fx::pixel_sort::batch_words);
  EXPECT_EQ(uhd.columns, 2);
  // (3840 + 2160 + 4) / 2.
  EXPECT_EQ(uhd.rows, 3002);
}

// 8192 x 4320 words (141.6 MB) exceed a 128 MiB storage binding: no line
// work, and a one-word sort map that the resolve reads as the identity.
TEST(PixelSortParams, DocumentsPastTheStorageLimitDrawWithoutLineWork) {
  const SortPlan eight_k = plan(json::object(), {8192, 4320}, {8192, 4320});
  EXPECT_EQ(eight_k.lines, 0);
  EXPECT_FALSE(eight_k.mapped);
  EXPECT_EQ(eight_k.map_words, 1);
  EXPECT_EQ(qv::fx::pixel_sort::word_bytes(8192.0 * 4320), 141557760u);

  const SortPlan roomy = plan(json::object(), {8192, 4320}, {8192, 4320}, 0, uint64_t{1} << 28);
  EXPECT_GT(roomy.lines, 0) << "a device that binds 256 MiB sorts it";
  EXPECT_TRUE(roomy.mapped);
  EXPECT_EQ(roomy.map_words, 8192.0 * 4320);
  EXPECT_EQ(qv::fx::pixel_sort::word_bytes(std::numeric_limits<double>::infinity()),
            std::numeric_limits<uint64_t>::max());
}

// A line longer than 65,535 pixels is not sorted: the frame draws unsorted.
TEST(PixelSortParams, LinesPastSixteenBitsAreNotSorted) {
  const SortPlan tall = plan({{"angle", 90}}, {2, 70000}, {2, 70000});
  EXPECT_EQ(tall.params.lineLength, 70000);
  EXPECT_EQ(tall.lines, 0);
  // 140,000 words are far below the buffer limit; only the line length rules out sorting.
  EXPECT_TRUE(tall.mapped) << "the identity map still draws the toned picture";
  const SortPlan across = plan({{"angle", 0}}, {2, 70000}, {2, 70000});
  // Within the 2 + 70000 + 4 = 70,006 slots, so the line count is not cut.
  EXPECT_EQ(across.lines, 70000) << "short lines across the same picture still sort";
  EXPECT_EQ(plan({{"angle", 90}}, {2, 65535}, {2, 65535}).lines, 2) << "65,535 still fits";
}

}  // namespace
