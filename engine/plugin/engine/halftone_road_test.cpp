// A halftone stack through the exported functions: at rest, with moving
// dots and with the press screen, on a picture with a bright and a dark half.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

using qv::test::Picture;

TEST(HalftoneRoad, RestingMovingAndPressRender) {
  qv::test::RoadEngine engine;
  const Picture in = qv::test::halves(32, 16, 16, 0.9f, 0.05f, {1, 0.6f, 0.3f});
  // Dark ink on light paper, as the render defaults have it.
  const auto rest = engine.draw(qv::test::step_stack("halftone", R"({"spacing": 6})"), in, 1);
  const auto moving = engine.draw(qv::test::step_stack("halftone", R"({"spacing": 6, "scatterX": 3, "scatterY": 2})"), in, 1);
  const auto press = engine.draw(qv::test::step_stack("halftone", R"({"spacing": 6, "pressScreen": true})"), in, 1);
  for (const auto* out : {&rest, &moving, &press})
    for (float v : *out) ASSERT_TRUE(std::isfinite(v) && v >= 0) << v;
  EXPECT_NE(rest, in.px) << "the picture is printed";
  EXPECT_NE(moving, rest) << "scattered dots land elsewhere";
  EXPECT_NE(press, rest) << "the press screen draws its own dots";
  for (const auto* out : {&rest, &press}) {
    std::set<std::vector<float>> colours;
    for (size_t i = 0; i < out->size(); i += 4) colours.insert({(*out)[i], (*out)[i + 1], (*out)[i + 2]});
    EXPECT_GE(colours.size(), 2u) << "paper and ink";
  }
}

}  // namespace
