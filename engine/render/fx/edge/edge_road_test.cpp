// An edge stack through the exported functions: a hard step in a linear
// float frame comes back as a two-pixel line beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plugin/engine/quorvel_engine.h"

namespace {

TEST(EdgeRoad, StepBecomesALineThroughTheExportedInterface) {
  auto home = std::filesystem::temp_directory_path() / ("qv_edge_road_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  QvEngine* engine = qv_engine_new();
  ASSERT_NE(engine, nullptr);
  const char* stack = R"({"doc": {"tonemap": {"enabled": false}},
    "steps": [{"id": "edge", "params": {"foreground": "#ffffff", "background": "#000000"}}]})";
  ASSERT_EQ(qv_engine_set(engine, stack), 0) << qv_engine_last_error(engine);

  const uint32_t w = 8, h = 4;
  std::vector<float> in(w * h * 4), out(in.size(), -1);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t i = 0; i < 4; ++i) in[(y * w + x) * 4 + i] = i == 3 || x >= 4 ? 1.0f : 0.0f;
  ASSERT_EQ(qv_engine_render_rgba32f(engine, in.data(), w * 16, out.data(), w * 16, w, h, 1, 0, 0.0), 0)
      << qv_engine_last_error(engine);
  for (uint32_t y = 0; y < h; ++y) {
    std::string row;
    for (uint32_t x = 0; x < w; ++x) {
      const float* p = &out[(y * w + x) * 4];
      row += p[0] > 0.99f && p[1] > 0.99f && p[2] > 0.99f ? '#' : p[0] < 0.01f ? '.' : '?';
      EXPECT_NEAR(p[3], 1.0f, 1e-3) << x << ", " << y;
    }
    EXPECT_EQ(row, "..##....") << "row " << y;
  }
  qv_engine_free(engine);
  std::filesystem::remove_all(home);
}

}  // namespace
