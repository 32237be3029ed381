// The holo effect through the exported functions: a stack naming the effect
// sets and renders a small float picture into light motes where it is
// bright, over the faint haze where it is dark.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(HoloRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 32;
  // A bright left half beside a black right half.
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t) {
    const float v = x < 24 ? 0.9f : 0.0f;
    return std::array<float, 3>{v, v, v};
  });
  const auto out = engine.draw(
      qv::test::step_stack("holo", R"({"count": 4000, "size": 12, "loopDuration": 5, "ambient": 0, "scatter": 0,
                                       "drift": 0, "smear": 0, "depth": 0, "thickness": 0, "sway": 0})"),
      in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  int lit_left = 0, lit_right = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const size_t i = (size_t{y} * w + x) * 4;
      ASSERT_TRUE(std::isfinite(out[i])) << x << ", " << y;
      const float light = out[i] + out[i + 1] + out[i + 2];
      if (light > 0.3f && x < 20) ++lit_left;
      if (light > 0.3f && x >= 30) ++lit_right;  // past the reach of the last bright motes' dashes
    }
  EXPECT_GT(lit_left, 40) << "motes where the picture is bright";
  EXPECT_EQ(lit_right, 0) << "the dark half keeps the haze";
}

}  // namespace
