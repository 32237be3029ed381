// A dither stack through the exported functions: a flat grey prints the
// Bayer 2 x 2 checkerboard of ink and paper.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(DitherRoad, FlatGreyPrintsTheBayerCheckerboard) {
  qv::test::RoadEngine engine;
  const char* stack = R"({"doc": {"tonemap": {"enabled": false}},
    "steps": [{"id": "dither", "params": {"pattern": "bayer2", "scale": 1, "noise": 0, "contrast": 0,
                                          "foreground": "#000000", "background": "#ffffff"}}]})";
  ASSERT_TRUE(engine.set(stack));

  const uint32_t w = 6, h = 5;
  const auto out = engine.render(qv::test::flat(w, h, 0.5f), 2);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Thresholds 0.125 and 0.375 sit on the diagonal: a tone of 0.5 is above them.
      const float want = (x % 2) == (y % 2) ? 1.0f : 0.0f;
      for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(out[(y * w + x) * 4 + c], want, 1e-3) << x << "," << y;
      EXPECT_NEAR(out[(y * w + x) * 4 + 3], 1.0f, 1e-3);
    }
}

}  // namespace
