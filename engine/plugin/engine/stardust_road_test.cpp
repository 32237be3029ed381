// The stardust effect through the exported functions: a stack naming the
// effect sets and renders a small float picture into stars where it is
// bright, over the dark plate where it is dark.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(StardustRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 32;
  // A bright left half beside a black right half.
  const auto in = qv::test::halves(w, h, 24, 0.9f, 0.0f);
  const auto out = engine.draw(
      qv::test::step_stack("stardust", R"({"density": 5, "particleSize": 3, "dust": 0, "drift": 0})"), in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  int lit_left = 0, lit_right = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const size_t i = (size_t{y} * w + x) * 4;
      ASSERT_TRUE(std::isfinite(out[i])) << x << ", " << y;
      const float light = out[i] + out[i + 1] + out[i + 2];
      if (light > 0.3f && x < 22) ++lit_left;
      if (light > 0.3f && x >= 28) ++lit_right;  // past the reach of the last bright cells' stars
    }
  EXPECT_GT(lit_left, 40) << "stars where the picture is bright";
  EXPECT_EQ(lit_right, 0) << "the dark half keeps the plate";
}

}  // namespace
