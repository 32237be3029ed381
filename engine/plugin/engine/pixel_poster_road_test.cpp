// The pixel poster through the exported functions: a stack naming the effect
// sets and renders a small float picture into palette blocks with marks.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(PixelPosterRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 32;
  // A ramp from dark to light: every pattern band gets blocks.
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t) {
    const float v = static_cast<float>(x) / 47.0f;
    return std::array<float, 3>{v, v * 0.8f, v * 0.6f};
  });
  const auto out = engine.draw(qv::test::step_stack("pixelPoster", R"({"cellSize": 8})"), in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  std::set<int> greens;
  for (size_t i = 0; i < size_t{w} * h; ++i) {
    ASSERT_TRUE(std::isfinite(out[i * 4 + 1])) << i;
    greens.insert(static_cast<int>(std::lround(out[i * 4 + 1] * 255)));
  }
  EXPECT_GE(greens.size(), 5u) << "several palette colours and their marks";
}

}  // namespace
