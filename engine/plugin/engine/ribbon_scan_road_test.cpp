// The ribbon scan through the exported functions: a stack naming the effect
// sets and renders a grey ramp into acid-green ribbons over black.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(RibbonScanRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 32;
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t y) {
    const float v = static_cast<float>(x + y) / 78.0f;
    return std::array<float, 3>{v, v, v};
  });
  const auto out = engine.draw(qv::test::step_stack("ribbonScan", R"({"capsuleDensity": 0, "shading": 0})"), in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  int green = 0;
  for (size_t i = 0; i < size_t{w} * h; ++i) {
    ASSERT_TRUE(std::isfinite(out[i * 4])) << i;
    if (out[i * 4 + 1] > 0.9f && out[i * 4] < 0.05f && out[i * 4 + 2] < 0.05f) ++green;
  }
  EXPECT_GT(green, static_cast<int>(w * h / 8)) << "the mid tones snap to the acid green";
}

}  // namespace
