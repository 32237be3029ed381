// A riso stack through the exported functions: a white frame takes no ink
// and shows bare, untextured paper; a black frame prints both plates' dots.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(RisoRoad, PaperAndDotsThroughTheExportedInterface) {
  qv::test::RoadEngine engine;
  ASSERT_TRUE(engine.set(qv::test::step_stack("riso", R"({"paperTexture": 0, "paperColor": "#ffffff"})")));
  const uint32_t w = 24, h = 24;

  const auto white = engine.render(qv::test::flat(w, h, 1.0f), 1);
  for (size_t i = 0; i < white.size(); ++i) EXPECT_NEAR(white[i], 1.0f, 2e-3f) << "value " << i;

  const auto black = engine.render(qv::test::flat(w, h, 0.0f), 1);
  float darkest = 1, lightest = 0;
  for (size_t i = 0; i < black.size(); i += 4) {
    darkest = std::min(darkest, black[i + 1]);
    lightest = std::max(lightest, black[i + 1]);
    EXPECT_NEAR(black[i + 3], 1.0f, 2e-3f) << "opaque paper";
  }
  EXPECT_LT(darkest, 0.5f) << "ink printed";
  EXPECT_GT(lightest, darkest + 0.2f) << "dots, not a flat fill";
}

}  // namespace
