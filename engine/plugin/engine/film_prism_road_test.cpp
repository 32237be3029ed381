// The film prism through the exported functions: a stack naming the effect
// sets and renders a small float picture; at the default angle a bright
// bar's red smears to its right and its blue to its left, and the left edge
// warms with the light leak.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(FilmPrismRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 32;
  // A white bar on grey.
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t) {
    const float v = x >= 30 && x < 34 ? 1.0f : 0.1f;
    return std::array<float, 3>{v, v, v};
  });
  const auto out =
      engine.draw(qv::test::step_stack("filmPrism", R"({"prismLength": 12, "grain": 0, "animateLeaks": false})"), in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  for (float v : out) ASSERT_TRUE(std::isfinite(v));
  const auto red = [&](uint32_t x, uint32_t y) { return out[(size_t{y} * w + x) * 4]; };
  const auto blue = [&](uint32_t x, uint32_t y) { return out[(size_t{y} * w + x) * 4 + 2]; };
  EXPECT_GT(blue(26, 16) - red(26, 16), 0.05f) << "blue trails to the left of the bar";
  EXPECT_GT(red(38, 16) - blue(38, 16), 0.05f) << "red trails to the right";
  EXPECT_GT(red(1, 16), red(20, 16)) << "the leak warms the left edge";
}

}  // namespace
