// The outline effect through the exported functions: a stack naming the
// effect sets and renders a small float picture into outlined blocks on
// black paper.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(OutlineRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 32;
  // A grey ground with a bright square subject in the middle.
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t y) {
    const bool subject = x >= 12 && x < 36 && y >= 8 && y < 24;
    return subject ? std::array<float, 3>{0.9f, 0.8f, 0.2f} : std::array<float, 3>{0.1f, 0.1f, 0.1f};
  });
  const auto out = engine.draw(qv::test::step_stack("outline", R"({"cellSize": 6, "starDensity": 0})"), in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  int ink = 0, paper = 0;
  for (size_t i = 0; i < size_t{w} * h; ++i) {
    ASSERT_TRUE(std::isfinite(out[i * 4])) << i;
    if (out[i * 4] > 0.3f) ++ink;
    if (out[i * 4] < 0.01f && out[i * 4 + 1] < 0.01f) ++paper;
  }
  EXPECT_GT(ink, 20) << "outlines around the subject's cells";
  EXPECT_GT(paper, static_cast<int>(w * h / 3)) << "black paper where the ground was";
}

}  // namespace
