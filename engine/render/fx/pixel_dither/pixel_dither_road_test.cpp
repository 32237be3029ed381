// A pixel dither stack through the exported functions, with the star atlas
// drawn by the engine's picture service: micro-zone blocks show the star at
// their centre, where none of the four dots reaches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(PixelDitherRoad, TheHostDrawnStarInksTheBlockCentres) {
  qv::test::RoadEngine engine;
  const char* stack = R"({"doc": {"tonemap": {"enabled": false}}, "steps": [{"id": "pixelDither", "params": {
    "blockSize": 32, "brightness": 0, "contrast": 0, "gamma": 1, "foregroundColor": "#ffffff",
    "backgroundColor": "#000000"}}]})";
  ASSERT_TRUE(engine.set(stack));
  const uint32_t w = 64, h = 32;
  const auto out = engine.render(qv::test::flat(w, h, 0.2f), 1);
  for (uint32_t bx : {0u, 1u}) {
    const size_t centre = (16 * w + 32 * bx + 16) * 4;
    EXPECT_GT(out[centre], 0.3f) << "the star inks block " << bx;
    const size_t corner = (1 * w + 32 * bx + 1) * 4;
    EXPECT_EQ(out[corner], 0.0f) << "the plate between the marks";
    EXPECT_EQ(out[corner + 3], 1.0f);
  }
}

}  // namespace
