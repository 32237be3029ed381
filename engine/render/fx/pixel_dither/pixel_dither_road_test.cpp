// A pixel dither stack through the exported functions, with the star atlas
// drawn by the engine's picture service: micro-zone blocks show the star at
// their centre, where none of the four dots reaches.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plugin/engine/quorvel_engine.h"

namespace {

TEST(PixelDitherRoad, TheHostDrawnStarInksTheBlockCentres) {
  auto home = std::filesystem::temp_directory_path() / ("qv_pixel_dither_road_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  QvEngine* engine = qv_engine_new();
  ASSERT_NE(engine, nullptr);
  const char* stack = R"({"doc": {"tonemap": {"enabled": false}}, "steps": [{"id": "pixelDither", "params": {
    "blockSize": 32, "brightness": 0, "contrast": 0, "gamma": 1, "foregroundColor": "#ffffff",
    "backgroundColor": "#000000"}}]})";
  ASSERT_EQ(qv_engine_set(engine, stack), 0) << qv_engine_last_error(engine);
  const uint32_t w = 64, h = 32;
  std::vector<float> in(w * h * 4, 0.2f), out(in.size(), -1);
  for (size_t i = 3; i < in.size(); i += 4) in[i] = 1;
  ASSERT_EQ(qv_engine_render_rgba32f(engine, in.data(), w * 16, out.data(), w * 16, w, h, 1, 0, 0.0), 0)
      << qv_engine_last_error(engine);
  for (uint32_t bx : {0u, 1u}) {
    const size_t centre = (16 * w + 32 * bx + 16) * 4;
    EXPECT_GT(out[centre], 0.3f) << "the star inks block " << bx;
    const size_t corner = (1 * w + 32 * bx + 1) * 4;
    EXPECT_EQ(out[corner], 0.0f) << "the plate between the marks";
    EXPECT_EQ(out[corner + 3], 1.0f);
  }
  qv_engine_free(engine);
  std::filesystem::remove_all(home);
}

}  // namespace
