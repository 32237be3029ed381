// A wave stack through the exported functions: on a white frame every line
// lies flat on its row centre, paper between the lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plugin/engine/quorvel_engine.h"

namespace {

TEST(WaveRoad, WhiteRowsLieFlatThroughTheExportedInterface) {
  auto home = std::filesystem::temp_directory_path() / ("qv_wave_road_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  QvEngine* engine = qv_engine_new();
  ASSERT_NE(engine, nullptr);
  const char* stack = R"({"doc": {"tonemap": {"enabled": false}},
    "steps": [{"id": "wave", "params": {"lineCount": 8, "colorMode": "mono", "foreground": "#ffffff"}}]})";
  ASSERT_EQ(qv_engine_set(engine, stack), 0) << qv_engine_last_error(engine);

  const uint32_t w = 8, h = 32;
  std::vector<float> in(w * h * 4, 1.0f), out(in.size(), -1);
  ASSERT_EQ(qv_engine_render_rgba32f(engine, in.data(), w * 16, out.data(), w * 16, w, h, 1, 0, 0.0), 0)
      << qv_engine_last_error(engine);
  std::string column;
  for (uint32_t y = 0; y < h; ++y) {
    const float v = out[(y * w + 3) * 4];
    column += v > 0.5f ? '#' : v < 0.01f ? '.' : '?';
    for (uint32_t x = 0; x < w; ++x) EXPECT_EQ(out[(y * w + x) * 4], v) << "flat along row " << y;
  }
  EXPECT_EQ(column, ".##..##..##..##..##..##..##..##.") << "rows 4 pixels high, lines on their centres";
  qv_engine_free(engine);
  std::filesystem::remove_all(home);
}

}  // namespace
