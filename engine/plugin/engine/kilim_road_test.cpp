// The kilim carpet through the exported functions: a stack naming the effect
// sets and renders a small float picture into wool of several zone colours.
#include <gtest/gtest.h>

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
  const qv::test::RedSpread spread = qv::test::red_spread(out, in);
  EXPECT_GT(spread.changed, static_cast<int>(w * h / 2)) << "the picture is woven, not passed through";
  EXPECT_GE(spread.reds, 4u) << "several wools and their shading";
}

}  // namespace
