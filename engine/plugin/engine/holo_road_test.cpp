// The holo effect through the exported functions: a stack naming the effect
// sets and renders a small float picture into light motes where it is
// bright, over the faint blue haze where it is dark.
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
  // Brightest pixel of the left columns and of the right ones (past the reach
  // of the last bright motes' dashes), and the right's colour.
  float left = 0, right = 0, right_red = 0, right_blue = 0;
  for (size_t i = 0; i < out.size(); i += 4) {
    ASSERT_TRUE(std::isfinite(out[i]) && std::isfinite(out[i + 1]) && std::isfinite(out[i + 2])) << i / 4;
    const uint32_t x = static_cast<uint32_t>(i / 4 % w);
    const float light = out[i] + out[i + 1] + out[i + 2];
    if (x < 20) left = std::max(left, light);
    if (x >= 30) {
      right = std::max(right, light);
      right_red += out[i];
      right_blue += out[i + 2];
    }
  }
  EXPECT_GT(left, 1.0f) << "motes where the picture is bright";
  EXPECT_LT(right, 0.3f) << "the dark half keeps the haze";
  EXPECT_GT(right_blue, right_red) << "the engineer palette's haze is blue";
}

}  // namespace
