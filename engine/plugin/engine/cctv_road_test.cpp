// The cctv effect through the exported functions: the host draws its HUD,
// the monitor pass grades, lines and frames the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(CctvRoad, TheMonitorOverTheHostsHud) {
  qv::test::RoadEngine engine;
  const uint32_t w = 160, h = 120;
  const auto grey = qv::test::flat(w, h, 0.52f);  // 132.6 in 8 bits: far from a rounding tie
  auto at = [&](const std::vector<float>& px, uint32_t x, uint32_t y) { return &px[(size_t{y} * w + x) * 4]; };
  // One document pixel per output pixel, so the scanlines are as exported.
  const double graded = (133 / 255.0 - 0.5) * 1.05 + 0.5;
  auto scanned = [&](uint32_t y) { return graded * (std::sin((y + 0.5) * 1.5) * 0.08 + 0.92); };

  // No HUD over the centre, no grain, no call-outs: the centre is the grey
  // through the contrast and the scanline of its row.
  const auto plain = engine.draw(qv::test::step_stack("cctv", R"({"grain": 0, "lookFrameWidth": 160,
      "callouts": [], "showFrame": false, "showHeader": false, "showTimestamp": false})"), grey);
  ASSERT_EQ(plain.size(), size_t{w} * h * 4);
  for (uint32_t y : {58u, 59u, 60u, 61u})
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(at(plain, w / 2, y)[c], scanned(y), 3e-3) << "row " << y << " channel " << c;
  EXPECT_EQ(at(plain, w / 2, h / 2)[3], 1);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(plain[c], 0) << "the corner is the black bezel";
  EXPECT_EQ(plain[3], 1) << "with the picture's cover";

  // The render defaults: the frame's blue shows through the tint along the
  // frame's right edge, and the first call-out shows the grey enlarged.
  const auto hud = engine.draw(qv::test::step_stack("cctv", R"({"grain": 0, "lookFrameWidth": 160})"), grey);
  int bluish = 0;
  for (uint32_t y = 40; y < 80; ++y)
    for (uint32_t x = 140; x < 152; ++x) bluish += at(hud, x, y)[2] > at(hud, x, y)[0] + 0.1f;
  EXPECT_GT(bluish, 30) << "the frame line at x = 148";
  for (uint32_t y : {20u, 21u}) EXPECT_NEAR(at(hud, 120, y)[1], scanned(y), 3e-3) << "inside the first call-out box";
}

}  // namespace
