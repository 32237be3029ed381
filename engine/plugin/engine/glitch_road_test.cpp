// The glitch effect through the exported functions: a stack naming the
// effect sets and renders a small float picture with its subject broken
// into shifted and dragged strips, the plain ground left alone.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(GlitchRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 32;
  // A striped, lit subject in the middle of a plain dark ground.
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t y) {
    const bool subject = x >= 12 && x < 36 && y >= 6 && y < 26;
    if (!subject) return std::array<float, 3>{0.02f, 0.02f, 0.02f};
    const float v = (x / 3) % 2 ? 0.9f : 0.25f;
    return std::array<float, 3>{v, 0.5f, 1.0f - v};
  });
  const auto out = engine.draw(
      qv::test::step_stack("glitch", R"({"density": 1, "maxShift": 8, "stripHeight": 2, "maskPad": 0, "grain": 0})"),
      in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  int moved = 0, ground_changed = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const size_t i = (size_t{y} * w + x) * 4;
      ASSERT_TRUE(std::isfinite(out[i])) << x << ", " << y;
      const bool subject = x >= 12 && x < 36 && y >= 6 && y < 26;
      const bool edge_of_ground = x < 2 || x >= w - 2 || y < 2 || y >= h - 2;
      const float d = std::fabs(out[i] - in.px[i]) + std::fabs(out[i + 2] - in.px[i + 2]);
      if (subject && d > 0.1f) ++moved;
      if (edge_of_ground && d > 0.05f) ++ground_changed;
    }
  EXPECT_GT(moved, 40) << "strips over the subject are corrupted";
  EXPECT_EQ(ground_changed, 0) << "the plain ground outside the mask is left as it is";
}

}  // namespace
