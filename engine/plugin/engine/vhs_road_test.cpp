// The VHS effect through the exported functions: a stack naming the effect
// sets and renders a small float ramp as a worn tape with its display.
#include <gtest/gtest.h>

#include "plugin/engine/road_testing.h"

namespace {

TEST(VhsRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 64, h = 48;
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t) {
    const float v = static_cast<float>(x) / 63.0f;
    return std::array<float, 3>{v, v * 0.8f, v * 0.6f};
  });
  const auto out = engine.draw(qv::test::step_stack("vhs", R"({"wear": 0.5})"), in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  const qv::test::RedSpread spread = qv::test::red_spread(out, in);
  EXPECT_GT(spread.changed, static_cast<int>(w * h / 2)) << "the picture is played off tape, not passed through";
  EXPECT_GE(spread.reds, 16u) << "noise, bleed and the tube's grade";
}

}  // namespace
