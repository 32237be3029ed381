// The glitch grid through the exported functions: a stack naming the effect
// sets and renders a colour ramp into neon glyph cells over black paper.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(GlitchGridRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 32;
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t y) {
    return std::array<float, 3>{static_cast<float>(x) / 47.0f, 0.6f, static_cast<float>(y) / 31.0f};
  });
  const auto out = engine.draw(qv::test::step_stack("glitchGrid", R"({"glitchAmount": 0})"), in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  int paper = 0;
  std::set<int> inks;
  for (size_t i = 0; i < size_t{w} * h; ++i) {
    ASSERT_TRUE(std::isfinite(out[i * 4])) << i;
    const float r = out[i * 4], g = out[i * 4 + 1], b = out[i * 4 + 2];
    if (r + g + b < 0.01f)
      ++paper;
    else
      inks.insert(static_cast<int>(std::lround(r * 8)) * 100 + static_cast<int>(std::lround(g * 8)) * 10 +
                  static_cast<int>(std::lround(b * 8)));
  }
  EXPECT_GT(paper, static_cast<int>(w * h / 20)) << "black paper shows between and around glyphs";
  EXPECT_GE(inks.size(), 2u) << "several neon inks";
}

}  // namespace
