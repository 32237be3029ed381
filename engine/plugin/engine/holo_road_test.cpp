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
  // A bright top half over a black bottom half.
  const auto in = qv::test::picture(w, h, [](uint32_t, uint32_t y) {
    return y < 16 ? std::array<float, 3>{0.9f, 0.85f, 0.8f} : std::array<float, 3>{0, 0, 0};
  });
  const auto out = engine.draw(
      qv::test::step_stack("holo", R"({"count": 4000, "size": 12, "loopDuration": 5, "ambient": 0, "scatter": 0,
                                       "drift": 0, "smear": 0, "depth": 0, "thickness": 0, "sway": 0})"),
      in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  // Brightest pixel of the top rows and of the bottom ones (past the reach of
  // the last bright motes' dashes), and the bottom's colour.
  float top = 0, bottom = 0, bottom_red = 0, bottom_blue = 0;
  for (size_t i = 0; i < out.size(); i += 4) {
    ASSERT_TRUE(std::isfinite(out[i]) && std::isfinite(out[i + 1]) && std::isfinite(out[i + 2])) << i / 4;
    const uint32_t y = static_cast<uint32_t>(i / 4 / w);
    const float light = out[i] + out[i + 1] + out[i + 2];
    if (y < 12) top = std::max(top, light);
    if (y >= 22) {
      bottom = std::max(bottom, light);
      bottom_red += out[i];
      bottom_blue += out[i + 2];
    }
  }
  EXPECT_GT(top, 1.0f) << "motes where the picture is bright";
  EXPECT_LT(bottom, 0.3f) << "the dark half keeps the haze";
  EXPECT_GT(bottom_blue, bottom_red) << "the engineer palette's haze is blue";
}

}  // namespace
