// The rain reveal through the exported functions: a bright square on black
// sheds light drops over a dark ground, and the frame repeats after the
// document's loop (six seconds when the stack names none).
#include <gtest/gtest.h>

#include "plugin/engine/road_testing.h"

namespace {

TEST(RainRevealRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 64, h = 40;
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t y) {
    const float v = x > 16 && x < 40 && y > 6 && y < 24 ? 0.9f : 0.02f;
    return std::array<float, 3>{v, v, v};
  });
  const std::string stack = qv::test::step_stack("rainReveal", R"({"density": 600})");
  const auto out = engine.draw(stack, in, 0, 1.25);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  int ground = 0, rain = 0;
  for (size_t i = 0; i < size_t{w} * h; ++i) {
    const float r = out[i * 4];
    ground += r < 0.1f;
    rain += r > 0.2f;
  }
  EXPECT_GT(ground, static_cast<int>(w * h / 2)) << "most of the frame is the dark ground";
  EXPECT_GT(rain, 20) << "light drops fall over it";
  EXPECT_EQ(engine.draw(stack, in, 0, 7.25), out) << "the rain repeats after the loop";
  EXPECT_NE(engine.draw(stack, in, 0, 2.25), out) << "and falls in between";
}

}  // namespace
