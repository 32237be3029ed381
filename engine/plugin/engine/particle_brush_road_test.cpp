// The particle brush through the exported functions: a stack naming the
// effect paints strokes over a picture of red and green columns, in colours
// the picture does not hold (each seed reads between two columns), and
// leaves its black half empty; frames that follow carry the trail on, and
// the first frame drawn again gives the same picture.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(ParticleBrushRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 32;
  // Red and green columns on the left half, black on the right.
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t) {
    if (x >= 24) return std::array<float, 3>{0, 0, 0};
    return x % 2 ? std::array<float, 3>{0.9f, 0, 0} : std::array<float, 3>{0, 0.9f, 0};
  });
  ASSERT_TRUE(engine.set(qv::test::step_stack("particleBrush", R"({"count": 4000, "size": 2})")));
  const auto first = engine.render(in, 0, 0);
  ASSERT_EQ(first.size(), size_t{w} * h * 4);
  // Pixels of columns [x0, x1) holding both red and green.
  auto blended = [&](const std::vector<float>& out, uint32_t x0, uint32_t x1) {
    int n = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = x0; x < x1; ++x) {
        const size_t i = (size_t{y} * w + x) * 4;
        EXPECT_TRUE(std::isfinite(out[i])) << x << ", " << y;
        if (out[i] > 0.1f && out[i + 1] > 0.1f) ++n;
      }
    return n;
  };
  EXPECT_GT(blended(first, 0, 22), 100) << "strokes in blended colours where the picture is bright";
  // The black half shows nothing of the effect: one colour throughout.
  const float* empty = &first[(size_t{h - 1} * w + w - 1) * 4];
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 28; x < w; ++x)
      for (size_t k = 0; k < 4; ++k) EXPECT_EQ(first[(size_t{y} * w + x) * 4 + k], empty[k]) << x << ", " << y;

  const auto later = engine.render(in, 0, 3.0 / 60);
  EXPECT_GT(blended(later, 0, 22), 100);
  EXPECT_NE(later, first) << "the simulation steps on";
  const auto again = engine.render(in, 0, 0);
  EXPECT_EQ(again, first) << "the first frame drawn again starts over the same way";
}

}  // namespace
