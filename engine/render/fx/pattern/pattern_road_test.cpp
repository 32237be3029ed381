// Pattern stacks through the exported functions: a black frame prints solid
// ink in every cell, a white frame prints paper alone, at rest and with
// scattered cells.
#include <gtest/gtest.h>

#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(PatternRoad, BlackPrintsInkAndWhitePrintsPaperThroughTheExportedInterface) {
  qv::test::RoadEngine engine;
  struct Row {
    const char* why;
    const char* params;
    float source;
    float expected;
  } rows[] = {
      {"black at rest: solid cells", R"({"cellSize": 8, "foreground": "#ffffff", "background": "#000000"})", 0, 1},
      {"white at rest: paper", R"({"cellSize": 8, "foreground": "#ffffff", "background": "#000000"})", 1, 0},
      {"white, scattered cells: paper", R"({"cellSize": 8, "scatterX": 3, "foreground": "#ffffff",
        "background": "#000000"})", 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    const auto out = engine.draw(qv::test::step_stack("pattern", r.params), qv::test::flat(24, 16, r.source), 1);
    for (size_t i = 0; i < out.size(); i += 4) {
      EXPECT_NEAR(out[i], r.expected, 1e-3) << "pixel " << i / 4;
      EXPECT_NEAR(out[i + 3], 1, 1e-3) << "pixel " << i / 4;
    }
  }
}

}  // namespace
