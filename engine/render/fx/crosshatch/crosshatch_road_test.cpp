// A crosshatch stack through the exported functions: on a black frame one
// layer at 0 degrees draws full horizontal strokes 2 pixels wide every 4 pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plugin/engine/quorvel_engine.h"

namespace {

TEST(CrosshatchRoad, StrokesThroughTheExportedInterface) {
  auto home = std::filesystem::temp_directory_path() / ("qv_crosshatch_road_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  QvEngine* engine = qv_engine_new();
  ASSERT_NE(engine, nullptr);
  const char* stack = R"({"doc": {"tonemap": {"enabled": false}},
    "steps": [{"id": "crosshatch", "params": {"layers": 1, "angle": 0, "randomness": 0, "density": 10,
      "lineWidth": 2, "gamma": 1, "contrast": 0, "brightness": 0, "foreground": "#ffffff",
      "background": "#000000", "backgroundOpacity": 1}}]})";
  ASSERT_EQ(qv_engine_set(engine, stack), 0) << qv_engine_last_error(engine);

  const uint32_t w = 8, h = 16;
  std::vector<float> in(w * h * 4, 0.0f), out(in.size(), -1);
  for (size_t i = 3; i < in.size(); i += 4) in[i] = 1;
  ASSERT_EQ(qv_engine_render_rgba32f(engine, in.data(), w * 16, out.data(), w * 16, w, h, 1, 0, 0.0), 0)
      << qv_engine_last_error(engine);
  std::string column;
  for (uint32_t y = 0; y < h; ++y) {
    const float v = out[(y * w + 7) * 4];
    column += v > 0.5f ? '#' : v < 0.01f ? '.' : '?';
  }
  EXPECT_EQ(column, "#..##..##..##..#") << "2-pixel strokes every 4 pixels, centred on the lines";
  qv_engine_free(engine);
  std::filesystem::remove_all(home);
}

}  // namespace
