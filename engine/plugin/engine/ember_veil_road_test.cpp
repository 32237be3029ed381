// The ember veil through the exported functions: a stack naming the effect
// sets and renders a small float picture; red lights glow over the grey
// midtones and highlights, none over the black.
#include <gtest/gtest.h>

#include "plugin/engine/road_testing.h"

namespace {

TEST(EmberVeilRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 32;
  // A black left half, then a grey ramp into the highlights.
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t) {
    const float v = x < 24 ? 0.0f : 0.2f + 0.5f * static_cast<float>(x - 24) / 24.0f;
    return std::array<float, 3>{v, v, v};
  });
  const auto out = engine.draw(qv::test::step_stack("emberVeil", R"({"grain": 0, "lookFrameWidth": 48})"), in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  int red_right = 0, red_left = 0, dark_left = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float* p = &out[(size_t{y} * w + x) * 4];
      const bool red = p[0] > p[1] + 0.05f && p[0] > p[2] + 0.05f;
      red_left += red && x < 12;
      red_right += red && x >= 24;
      dark_left += x < 4 && p[0] < 0.02f && p[1] < 0.02f;
    }
  EXPECT_GT(red_right, 20) << "lights in the midtones and highlights";
  EXPECT_EQ(red_left, 0) << "no lights born in the black";
  EXPECT_EQ(dark_left, 4 * static_cast<int>(h)) << "the black stays black beyond the glow";
}

}  // namespace
