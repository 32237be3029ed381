// An edge stack through the exported functions: a hard step in a linear
// float frame comes back as a two-pixel line beside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(EdgeRoad, StepBecomesALineThroughTheExportedInterface) {
  qv::test::RoadEngine engine;
  const char* stack = R"({"doc": {"tonemap": {"enabled": false}},
    "steps": [{"id": "edge", "params": {"foreground": "#ffffff", "background": "#000000"}}]})";
  ASSERT_TRUE(engine.set(stack));

  const uint32_t w = 8, h = 4;
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t) {
    const float v = x >= 4 ? 1.0f : 0.0f;
    return std::array<float, 3>{v, v, v};
  });
  const auto out = engine.render(in, 1);
  for (uint32_t y = 0; y < h; ++y) {
    std::string row;
    for (uint32_t x = 0; x < w; ++x) {
      const float* p = &out[(y * w + x) * 4];
      row += p[0] > 0.99f && p[1] > 0.99f && p[2] > 0.99f ? '#' : p[0] < 0.01f ? '.' : '?';
      EXPECT_NEAR(p[3], 1.0f, 1e-3) << x << ", " << y;
    }
    EXPECT_EQ(row, "..##....") << "row " << y;
  }
}

}  // namespace
