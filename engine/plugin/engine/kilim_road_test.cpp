// The kilim carpet through the exported functions: a stack naming the effect
// sets and renders a small float picture into wool of several zone colours.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(KilimRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 32;
  // A ramp from dark to light: every tone zone gets cells.
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t) {
    const float v = static_cast<float>(x) / 47.0f;
    return std::array<float, 3>{v, v, v};
  });
  const auto out = engine.draw(qv::test::step_stack("kilim", R"({"stitchSize": 6})"), in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  std::set<int> reds;
  int changed = 0;
  for (size_t i = 0; i < size_t{w} * h; ++i) {
    ASSERT_TRUE(std::isfinite(out[i * 4])) << i;
    reds.insert(static_cast<int>(std::lround(out[i * 4] * 255)));
    if (std::fabs(out[i * 4] - in.px[i * 4]) > 0.02f) ++changed;
  }
  EXPECT_GT(changed, static_cast<int>(w * h / 2)) << "the picture is woven, not passed through";
  EXPECT_GE(reds.size(), 4u) << "several wools and their shading";
}

}  // namespace
