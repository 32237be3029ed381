// The CRT screen through the exported functions: a stack naming the effect
// sets and renders a flat grey picture into glass with the mesh, the room's
// window light and a brighter centre than its corners.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(CrtScreenRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 32;
  const auto in = qv::test::flat(w, h, 0.4f);
  const auto out = engine.draw(qv::test::step_stack("crtScreen", R"({"grime": 0, "vignette": 0.8})"), in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  std::set<int> greens;
  for (size_t i = 0; i < size_t{w} * h; ++i) {
    ASSERT_TRUE(std::isfinite(out[i * 4 + 1])) << i;
    greens.insert(static_cast<int>(std::lround(out[i * 4 + 1] * 1000)));
  }
  EXPECT_GT(greens.size(), 20u) << "mesh, room light and falloff vary a flat picture";
  const auto lum = [&](uint32_t x, uint32_t y) { return out[(size_t{y} * w + x) * 4 + 1]; };
  EXPECT_GT(lum(24, 16), lum(0, 31)) << "the corner falls off";
}

}  // namespace
