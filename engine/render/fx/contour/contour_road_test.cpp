// A contour stack through the exported functions: flat ground carries no
// line and comes back as paper; a ramp across levels draws ink.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(ContourRoad, FlatGroundIsPaperAndARampDrawsLines) {
  qv::test::RoadEngine engine;
  const char* stack = R"({"doc": {"tonemap": {"enabled": false}},
    "steps": [{"id": "contour", "params": {"foreground": "#000000", "background": "#ffffff", "levels": 4}}]})";
  ASSERT_TRUE(engine.set(stack));

  const uint32_t w = 16, h = 4;
  auto out = engine.render(qv::test::flat(w, h, 0.5f), 1);
  for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], 1.0f, 2e-3) << "value " << i;

  out = engine.render(qv::test::picture(w, h,
                                        [](uint32_t x, uint32_t) {
                                          const float v = std::pow((x + 0.5f) / w, 2.2f);
                                          return std::array<float, 3>{v, v, v};
                                        }),
                      1);
  int ink = 0;
  for (size_t i = 0; i < out.size(); i += 4) ink += out[i] < 0.5f ? 1 : 0;
  EXPECT_GE(ink, 4) << "at least one line across the rows";
  EXPECT_LT(ink, 32) << "lines, not a fill";
}

}  // namespace
