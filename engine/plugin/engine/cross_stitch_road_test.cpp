// Cross stitch through the exported functions: a stack naming the effect
// sets and renders a small float picture into stitches of several threads,
// in both styles.
#include <gtest/gtest.h>

#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(CrossStitchRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 32;
  // Red, blue and green bands: each takes its own thread.
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t) {
    return x < 16 ? std::array<float, 3>{0.8f, 0.07f, 0.05f}
           : x < 32 ? std::array<float, 3>{0.1f, 0.17f, 0.6f}
                    : std::array<float, 3>{0.12f, 0.35f, 0.09f};
  });
  std::vector<std::vector<float>> styles;
  for (const char* params : {R"({"cellSize": 8})", R"({"cellSize": 8, "stitchMode": "cross"})"}) {
    SCOPED_TRACE(params);
    const auto out = engine.draw(qv::test::step_stack("crossStitch", params), in);
    styles.push_back(out);
    ASSERT_EQ(out.size(), size_t{w} * h * 4);
    const qv::test::RedSpread spread = qv::test::red_spread(out, in);
    EXPECT_GT(spread.changed, static_cast<int>(w * h / 4)) << "the picture is stitched, not passed through";
    EXPECT_GE(spread.reds, 3u) << "several threads, paper and grid";
  }
  ASSERT_EQ(styles.size(), 2u);
  EXPECT_NE(styles[0], styles[1]) << "the needlepoint style draws X stitches, not squares";
}

}  // namespace
