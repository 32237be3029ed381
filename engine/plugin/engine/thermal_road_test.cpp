// The thermal effect through the exported functions: a stack naming the
// effect sets and renders a small float ramp into many palette colours.
#include <gtest/gtest.h>

#include "plugin/engine/road_testing.h"

namespace {

TEST(ThermalRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 32;
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t) {
    const float v = static_cast<float>(x) / 47.0f;
    return std::array<float, 3>{v, v, v};
  });
  const auto out = engine.draw(qv::test::step_stack("thermal", R"({"soften": 2})"), in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  const qv::test::RedSpread spread = qv::test::red_spread(out, in);
  EXPECT_GT(spread.changed, static_cast<int>(w * h / 2)) << "the picture is painted, not passed through";
  EXPECT_GE(spread.reds, 8u) << "the palette runs across the ramp";
}

}  // namespace
