/*
 * Checks key order, rounding, clamping, fallbacks and the random draws against values worked out
 * by hand or by a second form of the generator. The tests share no state; those that need
 * parameters build them from a small JSON object through params_of().
 */
#include "render/fx/stitch_poster/params.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/node/block_testing.h"
#include "render/node/effect_kit.h"

namespace {

using nlohmann::json;
namespace sp = qv::fx::stitch_poster;

qv::params::Params params_of(const json& values) { return qv::test::params_of(sp::key_names, values); }

TEST(StitchPosterParams, KeysInOrder) {
  // A key added or dropped ahead of either position shows up as a shift, not only as a wrong
  // count.
  qv::test::expect_key_list(sp::key_names, 49, {{35, "background"}, {48, "transparent"}});
}

TEST(StitchPosterParams, GridAndClusters) {
  // The expected grids follow from side / max(4 x pixel scale, stitch). In the last row stitch 2
  // at pixel scale 2 is raised to 8, so 80 / 8 gives 10.
  const struct {
    json values;
    qv::Size output, grid;
    const char* why;
  } rows[] = {
      {json::object(), {1920, 1080}, {240, 135}, "stitch 8 at 1080p: cells of exactly 8 x 8"},
      {{{"stitch", 1}}, {1920, 1080}, {480, 270}, "cells of at least 4 pixels"},
      {json::object(), {12, 12}, {4, 4}, "at least 4 x 4 cells"},
      {{{"stitch", "x"}}, {80, 80}, {10, 10}, "an unreadable stitch is 8"},
      {{{"stitch", 2}, {"__pixelScale", 2}}, {80, 80}, {10, 10}, "4 x the pixel scale"},
  };
  for (const auto& r : rows) EXPECT_EQ(sp::grid_counts(params_of(r.values), r.output), r.grid) << r.why;
  EXPECT_EQ(sp::vote_stride({240, 135}), 5u) << "32,400 cells / 6000";
  // 10,000 / 6000 floors to 1, so each cell votes.
  EXPECT_EQ(sp::vote_stride({100, 100}), 1u);
  EXPECT_EQ(sp::cluster_count(params_of({{"colors", 1}})), 2);
  EXPECT_EQ(sp::cluster_count(params_of({{"colors", 99}})), 40);
  EXPECT_EQ(sp::cluster_count(params_of({{"colors", "many"}})), 5);
  // Halves round up: 6.5 + 0.5 floors to 7.
  EXPECT_EQ(sp::cluster_count(params_of({{"colors", 6.5}})), 7);
}

TEST(StitchPosterParams, Packing) {
  qv::motion::LoopClock clock;
  clock.loop = 5, clock.progress = 0.3;
  const auto still = sp::pack_stitch_params(params_of({{"transparent", "false"}, {"background", "nope"}}), {64, 32},
                                            clock, true);
  EXPECT_EQ(still.ground.w, 0) << "the text false is truthy";
  EXPECT_DOUBLE_EQ(still.ground.x, 0.0075) << "an unreadable ground";
  EXPECT_EQ(still.finish.z, 0) << "no drift, no band phase";
  EXPECT_EQ(still.extra.x, 7) << "a shift move widens the reach";
  EXPECT_DOUBLE_EQ(still.size.w, 128.0 / 255.0);
  // Drift 2 is clamped to 1.5. Speed 2 / 5 times the loop of 5 gives 2 passes, so the phase at
  // progress 0.3 is 0.6.
  const auto moving = sp::pack_stitch_params(params_of({{"drift", 2}, {"driftSpeed", 2}}), {64, 32}, clock, false);
  EXPECT_EQ(moving.finish.y, 1.5);
  EXPECT_DOUBLE_EQ(moving.finish.z, 2 * 0.3) << "two passes of the band per loop";
}

TEST(StitchPosterParams, MulberryDrawsInClosedForm) {
  // The generator stepped call by call.
  uint32_t a = 4242;
  for (uint32_t k = 1; k <= 40; ++k) {
    a += 0x6D2B79F5u;
    uint32_t t = a;
    t = (t ^ (t >> 15)) * (t | 1u);
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    const double want = static_cast<double>(t ^ (t >> 14)) / 4294967296.0;
    // Exact equality holds because both forms do the same 32-bit integer steps, and dividing by a
    // power of two adds no rounding.
    EXPECT_EQ(sp::mulberry32(4242, k), want) << k;
    EXPECT_GE(want, 0);
    EXPECT_LT(want, 1);
  }
  // Draw 10 has k = 9 in seed_draws(): lane 9 / 4 = 2 and component 9 % 4 = 1, which is y.
  EXPECT_EQ(sp::seed_draws().lanes[2].y, sp::mulberry32(4242, 10));
}

}  // namespace
