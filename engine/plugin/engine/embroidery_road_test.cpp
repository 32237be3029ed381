// The knitted embroidery through the exported functions: a stack naming the
// effect sets and renders a small float picture into stitches of its yarns
// over the ground yarn.
#include <gtest/gtest.h>

#include <cmath>

#include "plugin/engine/road_testing.h"

namespace {

// Pixels within 0.02 of a display colour (0..255 numbers).
int near(const std::vector<float>& out, std::array<float, 3> rgb255) {
  int n = 0;
  for (size_t i = 0; i + 3 < out.size(); i += 4) {
    bool hit = true;
    for (size_t k = 0; k < 3; ++k) hit = hit && std::fabs(out[i + k] - rgb255[k] / 255.0f) < 0.02f;
    n += hit;
  }
  return n;
}

TEST(EmbroideryRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 32;
  // Dark on the left, white on the right: ground-yarn knit and highlight satin.
  const auto in = qv::test::halves(w, h, 24, 0.05f, 1.0f);
  const auto out = engine.draw(qv::test::step_stack("embroidery", R"({"gridSize": 8})"), in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  const qv::test::RedSpread spread = qv::test::red_spread(out, in);
  EXPECT_GT(spread.changed, static_cast<int>(w * h / 2)) << "the picture is stitched, not passed through";
  EXPECT_GE(spread.reds, 4u) << "yarns, their shadows and edges";
  EXPECT_GT(near(out, {29, 35, 74}), 0) << "the default ground yarn";
  EXPECT_GT(near(out, {247, 244, 236}), 0) << "the default highlight yarn";
}

}  // namespace
