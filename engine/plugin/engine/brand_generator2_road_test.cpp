// The brand generator through the exported functions: a stack naming the
// effect sets and renders a small float picture with a few bright spots;
// the sheet's paper replaces the dark ground and marks are drawn around
// the spots, where the picture itself is dark.
#include <gtest/gtest.h>

#include "plugin/engine/road_testing.h"

namespace {

bool in_spot(uint32_t x, uint32_t y) {
  const uint32_t spots[][2] = {{14, 14}, {46, 16}, {30, 34}};
  for (const auto& s : spots)
    if (x + 3 >= s[0] && x <= s[0] + 3 && y + 3 >= s[1] && y <= s[1] + 3) return true;
  return false;
}

TEST(BrandGenerator2Road, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 64, h = 48;
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t y) {
    const float v = in_spot(x, y) ? 0.9f : 0.01f;
    return std::array<float, 3>{v, v, v};
  });
  const auto out = engine.draw(qv::test::step_stack("brandGenerator2", R"({"axes": false})"), in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  int marked = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const size_t i = (size_t{y} * w + x) * 4;
      if (!in_spot(x, y) && out[i] > 0.2f) ++marked;
    }
  EXPECT_GT(marked, 10) << "marks, frame and type light the dark ground";
  EXPECT_LT(marked, int{w * h / 2}) << "the dark ground stays mostly paper";
}

}  // namespace
