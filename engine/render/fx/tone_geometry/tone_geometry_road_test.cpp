// A tone geometry stack through the exported functions: on a white frame
// every cell draws a heavy bar over the paper.
#include <gtest/gtest.h>

#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(ToneGeometryRoad, BarsOnEveryCellThroughTheExportedInterface) {
  qv::test::RoadEngine engine;
  ASSERT_TRUE(engine.set(qv::test::step_stack("toneGeometry", R"({"spacing": 8, "barDensity": 1, "contrast": 0,
      "inkColor": "#ffffff", "bgColor": "#000000"})")));
  const uint32_t w = 16;
  const std::vector<float> out = engine.render(qv::test::flat(w, 16, 1.0f), 1);
  // Cells of 8 pixels: a bar through each centre, bare paper in each corner.
  for (uint32_t cy = 0; cy < 2; ++cy) {
    for (uint32_t cx = 0; cx < 2; ++cx) {
      const size_t centre = ((cy * 8 + 4) * w + cx * 8 + 4) * 4, corner = ((cy * 8) * w + cx * 8) * 4;
      EXPECT_GT(out[centre], 0.9f) << cx << ", " << cy;
      EXPECT_EQ(out[corner], 0.0f) << cx << ", " << cy;
      EXPECT_EQ(out[corner + 3], 1.0f) << "opaque paper";
    }
  }
}

}  // namespace
