// A crosshatch stack through the exported functions: on a black frame one
// layer at 0 degrees draws full horizontal strokes 2 pixels wide every 4 pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(CrosshatchRoad, StrokesThroughTheExportedInterface) {
  qv::test::RoadEngine engine;
  const char* stack = R"({"doc": {"tonemap": {"enabled": false}},
    "steps": [{"id": "crosshatch", "params": {"layers": 1, "angle": 0, "randomness": 0, "density": 10,
      "lineWidth": 2, "gamma": 1, "contrast": 0, "brightness": 0, "foreground": "#ffffff",
      "background": "#000000", "backgroundOpacity": 1}}]})";
  ASSERT_TRUE(engine.set(stack));

  const uint32_t w = 8, h = 16;
  const auto out = engine.render(qv::test::flat(w, h, 0.0f), 1);
  std::string column;
  for (uint32_t y = 0; y < h; ++y) {
    const float v = out[(y * w + 7) * 4];
    column += v > 0.5f ? '#' : v < 0.01f ? '.' : '?';
  }
  EXPECT_EQ(column, "#..##..##..##..#") << "2-pixel strokes every 4 pixels, centred on the lines";
}

}  // namespace
