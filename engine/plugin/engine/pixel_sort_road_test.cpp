// The pixel sort through the exported functions: every row runs from bright
// to dark, and every pixel starts a streak as long as the row, so each row
// comes back as the unsorted row (the same step with nothing dark enough to
// start a streak) read backwards.
#include <gtest/gtest.h>

#include <cmath>

#include "plugin/engine/road_testing.h"

namespace {

TEST(PixelSortRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 24;
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t y) {
    const float v = 1.0f - static_cast<float>(x) / 47.0f;
    return std::array<float, 3>{v, v * (0.5f + 0.02f * static_cast<float>(y)), v * 0.8f};
  });
  const auto sorted = engine.draw(
      qv::test::step_stack("pixelSort", R"({"threshold": 1, "randomness": 1, "streak": 400, "intensity": 2})"), in);
  const auto unsorted = engine.draw(qv::test::step_stack("pixelSort", R"({"threshold": 0})"), in);
  ASSERT_EQ(sorted.size(), size_t{w} * h * 4);
  ASSERT_EQ(unsorted.size(), sorted.size());
  int moved = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < 4; ++c) {
        const float got = sorted[(size_t{y} * w + x) * 4 + c];
        const float want = unsorted[(size_t{y} * w + (w - 1 - x)) * 4 + c];
        ASSERT_NEAR(got, want, 2e-3f) << "pixel (" << x << ", " << y << ") channel " << c;
        moved += std::fabs(got - unsorted[(size_t{y} * w + x) * 4 + c]) > 0.02f;
      }
  EXPECT_GT(moved, static_cast<int>(w * h)) << "the rows turned round";
}

}  // namespace
