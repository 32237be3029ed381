// A riso glow stack through the exported functions: at rest and with moving
// blocks, on a picture with a bright and a dark half.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(RisoGlowRoad, RestingAndMovingBlocksRender) {
  qv::test::RoadEngine engine;
  const auto in = qv::test::halves(32, 16, 16, 0.9f, 0.05f, {1, 0.6f, 0.3f});
  // "Gravure": opaque inks on light paper, no look grain.
  const auto rest = engine.draw(
      qv::test::stack_of(R"({"id": "risoGlow", "look": "9", "values": {"animate": false}})"), in, 1);
  const auto moving = engine.draw(qv::test::stack_of(R"({"id": "risoGlow", "look": "9",
      "values": {"animate": false, "scatterX": 3, "scatterY": 2}})"), in, 1);
  for (const auto* out : {&rest, &moving})
    for (float v : *out) ASSERT_TRUE(std::isfinite(v) && v >= 0) << v;
  EXPECT_NE(rest, in.px) << "the picture is printed";
  EXPECT_NE(moving, rest) << "scattered blocks land elsewhere";
  std::set<std::vector<float>> colours;
  for (size_t i = 0; i < rest.size(); i += 4) colours.insert({rest[i], rest[i + 1], rest[i + 2]});
  EXPECT_GE(colours.size(), 2u) << "paper and ink";
}

}  // namespace
