// A dither stack through the exported functions: a flat grey prints the
// Bayer 2 x 2 checkerboard of ink and paper.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plugin/engine/quorvel_engine.h"

namespace {

TEST(DitherRoad, FlatGreyPrintsTheBayerCheckerboard) {
  auto home = std::filesystem::temp_directory_path() / ("qv_dither_road_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  QvEngine* engine = qv_engine_new();
  ASSERT_NE(engine, nullptr);
  const char* stack = R"({"doc": {"tonemap": {"enabled": false}},
    "steps": [{"id": "dither", "params": {"pattern": "bayer2", "scale": 1, "noise": 0, "contrast": 0,
                                          "foreground": "#000000", "background": "#ffffff"}}]})";
  ASSERT_EQ(qv_engine_set(engine, stack), 0) << qv_engine_last_error(engine);

  const uint32_t w = 6, h = 5;
  std::vector<float> in(w * h * 4), out(in.size(), -1);
  for (size_t i = 0; i < in.size(); ++i) in[i] = i % 4 == 3 ? 1.0f : 0.5f;
  ASSERT_EQ(qv_engine_render_rgba32f(engine, in.data(), w * 16, out.data(), w * 16, w, h, 2, 0, 0.0), 0)
      << qv_engine_last_error(engine);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Thresholds 0.125 and 0.375 sit on the diagonal: a tone of 0.5 is above them.
      const float want = (x % 2) == (y % 2) ? 1.0f : 0.0f;
      for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(out[(y * w + x) * 4 + c], want, 1e-3) << x << "," << y;
      EXPECT_NEAR(out[(y * w + x) * 4 + 3], 1.0f, 1e-3);
    }
  qv_engine_free(engine);
  std::filesystem::remove_all(home);
}

}  // namespace
