// A paper print stack through the exported functions: a black frame prints
// solid shadow blocks: every density gate opens for black.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(PaperPrintRoad, SolidShadowBlocksThroughTheExportedInterface) {
  qv::test::RoadEngine engine;
  const char* stack = R"({"doc": {"tonemap": {"enabled": false}},
    "steps": [{"id": "paperPrint", "params": {"blockSize": 4, "shadowDensity": 1, "paperGrain": 0,
      "diagonalHatch": 0, "paperColor": "#ffffff", "shadowColor": "#000000"}}]})";
  ASSERT_TRUE(engine.set(stack));

  const uint32_t w = 16, h = 16;
  const auto out = engine.render(qv::test::flat(w, h, 0.0f), 1);
  // Every 4 x 4 block is one solid colour, black ink or white paper.
  int inked = 0;
  for (uint32_t by = 0; by < h / 4; ++by) {
    for (uint32_t bx = 0; bx < w / 4; ++bx) {
      const float v = out[((by * 4) * w + bx * 4) * 4];
      EXPECT_TRUE(v == 0 || v == 1) << v;
      if (v == 0) ++inked;
      for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(out[((by * 4 + y) * w + bx * 4 + x) * 4], v);
    }
  }
  EXPECT_EQ(inked, 16) << "black opens every gate: r < 1.1";
}

}  // namespace
