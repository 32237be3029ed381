// A tone geometry stack through the exported functions: on a white frame
// every cell draws a heavy bar over the paper.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plugin/engine/quorvel_engine.h"

namespace {

TEST(ToneGeometryRoad, BarsOnEveryCellThroughTheExportedInterface) {
  auto home = std::filesystem::temp_directory_path() / ("qv_tone_geometry_road_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  QvEngine* engine = qv_engine_new();
  ASSERT_NE(engine, nullptr);
  const char* stack = R"({"doc": {"tonemap": {"enabled": false}},
    "steps": [{"id": "toneGeometry", "params": {"spacing": 8, "barDensity": 1, "contrast": 0,
      "inkColor": "#ffffff", "bgColor": "#000000"}}]})";
  ASSERT_EQ(qv_engine_set(engine, stack), 0) << qv_engine_last_error(engine);

  const uint32_t w = 16, h = 16;
  std::vector<float> in(w * h * 4, 1.0f), out(in.size(), -1);
  ASSERT_EQ(qv_engine_render_rgba32f(engine, in.data(), w * 16, out.data(), w * 16, w, h, 1, 0, 0.0), 0)
      << qv_engine_last_error(engine);
  // Cells of 8 pixels: a bar through each centre, bare paper in each corner.
  for (uint32_t cy = 0; cy < 2; ++cy) {
    for (uint32_t cx = 0; cx < 2; ++cx) {
      const size_t centre = ((cy * 8 + 4) * w + cx * 8 + 4) * 4, corner = ((cy * 8) * w + cx * 8) * 4;
      EXPECT_GT(out[centre], 0.9f) << cx << ", " << cy;
      EXPECT_EQ(out[corner], 0.0f) << cx << ", " << cy;
      EXPECT_EQ(out[corner + 3], 1.0f) << "opaque paper";
    }
  }
  qv_engine_free(engine);
  std::filesystem::remove_all(home);
}

}  // namespace
