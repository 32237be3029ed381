// The scatter mosaic through the exported functions: a stack naming the
// effect sets and renders a small float picture into ink and paper squares.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(ScatterMosaicRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 32;
  // A ramp from dark to light: ink on the left, paper on the right.
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t) {
    const float v = static_cast<float>(x) / 47.0f;
    return std::array<float, 3>{v, v, v};
  });
  const auto out = engine.draw(qv::test::step_stack("scatterMosaic", R"({"cell": 3})"), in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  int ink = 0, paper = 0;
  for (size_t i = 0; i < size_t{w} * h; ++i) {
    ASSERT_TRUE(std::isfinite(out[i * 4])) << i;
    const float r = out[i * 4], g = out[i * 4 + 1];
    if (r > 0.5f && g < 0.2f) ++ink;
    if (r > 0.5f && g > 0.5f) ++paper;
  }
  EXPECT_GT(ink, static_cast<int>(w * h / 8)) << "red ink squares";
  EXPECT_GT(paper, static_cast<int>(w * h / 8)) << "light paper";
}

}  // namespace
