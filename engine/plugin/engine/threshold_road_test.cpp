// A threshold stack through the exported functions: every transfer, row
// order and channel order, compared with the threshold computed on the CPU.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

double decode(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// Ink "#111111" where the picture is dark, paper "#fbfaf4" where it is light.
constexpr std::array<int, 3> ink = {0x11, 0x11, 0x11};
constexpr std::array<int, 3> paper = {0xfb, 0xfa, 0xf4};

std::array<double, 4> expected(bool light, uint32_t transfer) {
  const auto& c = light ? paper : ink;
  std::array<double, 4> rgba{};
  for (int i = 0; i < 3; ++i) rgba[i] = transfer == 0 ? c[i] / 255.0 : decode(c[i] / 255.0);
  rgba[3] = 1;
  return rgba;
}

// Memory position of RGBA channel i in each channel order.
size_t slot(uint32_t order, size_t i) {
  static constexpr size_t map[3][4] = {{0, 1, 2, 3}, {2, 1, 0, 3}, {1, 2, 3, 0}};
  return map[order][i];
}

TEST(ThresholdRoad, EveryTransferRowOrderAndChannelOrder) {
  qv::test::RoadEngine road;
  QvEngine* engine = road.get();
  ASSERT_TRUE(road.set(qv::test::step_stack("threshold", R"({"dither": false, "threshold": 0.5})")));

  const uint32_t w = 4, h = 4;
  for (uint32_t transfer = 0; transfer < 3; ++transfer)
    for (int32_t flip : {0, 1})
      for (uint32_t order = 0; order < 3; ++order) {
        // Memory rows 0 and 1 dark, 2 and 3 light, whatever they mean on screen.
        std::vector<float> in(w * h * 4), out(in.size(), -1);
        for (uint32_t y = 0; y < h; ++y)
          for (uint32_t x = 0; x < w; ++x)
            for (size_t i = 0; i < 4; ++i)
              in[(y * w + x) * 4 + slot(order, i)] = i == 3 ? 1.0f : (y >= 2 ? 1.0f : 0.0f);
        ASSERT_EQ(qv_engine_render_rgba32f_fmt(engine, in.data(), w * 16, out.data(), w * 16, w, h,
                                               int32_t(transfer), flip, order, 0.0),
                  0)
            << qv_engine_last_error(engine);
        for (uint32_t y = 0; y < h; ++y)
          for (uint32_t x = 0; x < w; ++x) {
            auto want = expected(y >= 2, transfer);
            for (size_t i = 0; i < 4; ++i) {
              float got = out[(y * w + x) * 4 + slot(order, i)];
              // Binary16 working pictures: about three decimal digits.
              EXPECT_NEAR(got, want[i], 3e-3 + 3e-3 * want[i])
                  << "transfer " << transfer << " flip " << flip << " order " << order << " pixel " << x << ","
                  << y << " channel " << i;
            }
          }
      }
}

}  // namespace
