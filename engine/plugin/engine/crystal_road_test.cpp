// The crystal glass through the exported functions: a stack naming the
// effect sets and renders a small float picture; its shadows light up with
// glow boxes.
#include <gtest/gtest.h>

#include "plugin/engine/road_testing.h"

namespace {

TEST(CrystalRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 32;
  // A dark left half and a light right half: boxes in the shadows, facets
  // in the light.
  const auto in = qv::test::halves(w, h, 24, 0.02f, 0.7f);
  const auto out = engine.draw(qv::test::step_stack("crystal", R"({"cellSize": 8})"), in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  const qv::test::RedSpread spread = qv::test::red_spread(out, in);
  EXPECT_GT(spread.changed, 30) << "the picture carries glass, not passed through";
  EXPECT_GE(spread.reds, 6u) << "base, boxes, facets and sheen";
  int lit_shadow = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < 24; ++x) lit_shadow += out[(size_t{y} * w + x) * 4] > 0.3f;
  EXPECT_GT(lit_shadow, 0) << "glow boxes fire in the shadows";
}

}  // namespace
