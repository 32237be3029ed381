// A wave stack through the exported functions: on a white frame every line
// lies flat on its row centre, paper between the lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(WaveRoad, WhiteRowsLieFlatThroughTheExportedInterface) {
  qv::test::RoadEngine engine;
  const uint32_t w = 8, h = 32;
  const auto out = engine.draw(
      qv::test::step_stack("wave", R"({"lineCount": 8, "colorMode": "mono", "foreground": "#ffffff"})"),
      qv::test::flat(w, h, 1), 1);
  std::string column;
  for (uint32_t y = 0; y < h; ++y) {
    const float v = out[(y * w + 3) * 4];
    column += v > 0.5f ? '#' : v < 0.01f ? '.' : '?';
    for (uint32_t x = 0; x < w; ++x) EXPECT_EQ(out[(y * w + x) * 4], v) << "flat along row " << y;
  }
  EXPECT_EQ(column, ".##..##..##..##..##..##..##..##.") << "rows 4 pixels high, lines on their centres";
}

}  // namespace
