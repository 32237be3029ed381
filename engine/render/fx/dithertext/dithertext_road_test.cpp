// A dithered text stack through the exported functions: on a picture dark on
// the left and light on the right, the dark cells print letters on the plate
// and the light cells print the dither.
#include <gtest/gtest.h>

#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(DithertextRoad, LettersAndDitherThroughTheExportedInterface) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 24;
  const auto in = qv::test::halves(w, h, 24, 0.05f, 0.8f);
  const auto out = engine.draw(qv::test::step_stack("dithertext", R"({"cellSize": 12, "text": "HH",
      "colorMode": "mono", "foreground": "#ffffff", "background": "#000000"})"), in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  int left_ink = 0, left_paper = 0, right_ink = 0, right_paper = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float r = out[(size_t{y} * w + x) * 4];
      int& ink = x < 24 ? left_ink : right_ink;
      int& paper = x < 24 ? left_paper : right_paper;
      (r > 0.5f ? ink : paper) += 1;
      EXPECT_EQ(out[(size_t{y} * w + x) * 4 + 3], 1.0f);
    }
  EXPECT_GT(left_ink, 40) << "letters in the dark cells";
  EXPECT_GT(left_paper, left_ink) << "the letters leave paper between their strokes";
  EXPECT_GT(right_ink, right_paper) << "a light dither in the light cells";
  EXPECT_GT(right_paper, 0) << "the Bayer dither leaves some paper";
}

// The letters engine asks for its pictures through the engine's picture
// service: letter fill over a second phrase prints both inks (a mid-dark
// left half, whose letters carry some light ink).
TEST(DithertextRoad, LettersEngineDrawsWithItsHostPictures) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 24;
  const auto in = qv::test::halves(w, h, 24, 0.55f, 0.8f);
  const auto out = engine.draw(qv::test::step_stack("dithertext", R"({"cellSize": 12, "text": "HH",
      "altText": "oo", "letterTone": "fill", "foreground": "#ffffff", "altForeground": "#ff0000",
      "background": "#000000"})"), in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  int white = 0, red = 0;
  for (size_t i = 0; i < out.size(); i += 4) {
    if (out[i] > 0.5f && out[i + 1] > 0.5f) ++white;
    if (out[i] > 0.5f && out[i + 1] < 0.1f) ++red;
  }
  EXPECT_GT(white, 0) << "the phrase's ink in the mid-dark cells";
  EXPECT_GT(red, 0) << "the second phrase's ink in the light cells";
}

}  // namespace
