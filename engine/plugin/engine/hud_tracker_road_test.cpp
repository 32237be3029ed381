// The HUD tracker through the exported functions: the subject is found on
// the GPU and the telemetry drawn over the dimmed picture.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(HudTrackerRoad, TelemetryAroundTheSubject) {
  qv::test::RoadEngine engine;
  const uint32_t w = 96, h = 64;
  // A dark plate with a light block at x 32..63, y 20..43.
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t y) {
    const bool block = x >= 32 && x < 64 && y >= 20 && y < 44;
    return block ? std::array<float, 3>{0.9f, 0.6f, 0.3f} : std::array<float, 3>{0.1f, 0.1f, 0.1f};
  });
  const auto out = engine.draw(qv::test::step_stack("hudTracker", R"({"maskMode": "subject", "lookFrameWidth": 96,
      "jitter": 0})"), in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  auto at = [&](uint32_t x, uint32_t y) { return &out[(size_t{y} * w + x) * 4]; };
  // Display in, display out: the plate dimmed by 0.3.
  EXPECT_NEAR(at(2, 60)[0], 0.07, 3e-3) << "the plate, away from the telemetry";
  EXPECT_EQ(at(2, 60)[3], 1);
  // Samples every 4 pixels: bounds x 32..60, y 20..40; the box 12 further out.
  EXPECT_GT(at(20, 8)[0], 0.7) << "the box's top-left corner mark in the ink";
  EXPECT_GT(at(72, 52)[0], 0.7) << "its bottom-right corner mark";
  EXPECT_NEAR(at(46, 4)[0], 0.07, 3e-3) << "above the box: nothing";
  int drawn = 0;
  for (uint32_t y = 8; y < 56; ++y)
    for (uint32_t x = 20; x < 80; ++x) {
      const bool block = x >= 32 && x < 64 && y >= 20 && y < 44;
      const float plate = block ? 0.9f * 0.7f : 0.07f;
      drawn += std::fabs(at(x, y)[0] - plate) > 0.05f;
    }
  EXPECT_GT(drawn, 100) << "nodes, links and labels";
}

}  // namespace
