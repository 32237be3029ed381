// Pattern stacks through the exported functions: a black frame prints solid
// ink in every cell, a white frame prints paper alone, at rest and with
// scattered cells.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plugin/engine/quorvel_engine.h"

namespace {

TEST(PatternRoad, BlackPrintsInkAndWhitePrintsPaperThroughTheExportedInterface) {
  auto home = std::filesystem::temp_directory_path() / ("qv_pattern_road_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  QvEngine* engine = qv_engine_new();
  ASSERT_NE(engine, nullptr);
  struct Row {
    const char* why;
    const char* params;
    float source;
    float expected;
  } rows[] = {
      {"black at rest: solid cells", R"({"cellSize": 8, "foreground": "#ffffff", "background": "#000000"})", 0, 1},
      {"white at rest: paper", R"({"cellSize": 8, "foreground": "#ffffff", "background": "#000000"})", 1, 0},
      {"white, scattered cells: paper", R"({"cellSize": 8, "scatterX": 3, "foreground": "#ffffff",
        "background": "#000000"})", 1, 0},
  };
  const uint32_t w = 24, h = 16;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    const std::string stack = std::string(R"({"doc": {"tonemap": {"enabled": false}}, "steps": [{"id": "pattern",
      "params": )") + r.params + "}]}";
    ASSERT_EQ(qv_engine_set(engine, stack.c_str()), 0) << qv_engine_last_error(engine);
    std::vector<float> in(w * h * 4, r.source), out(in.size(), -1);
    for (size_t i = 3; i < in.size(); i += 4) in[i] = 1;
    ASSERT_EQ(qv_engine_render_rgba32f(engine, in.data(), w * 16, out.data(), w * 16, w, h, 1, 0, 0.0), 0)
        << qv_engine_last_error(engine);
    for (size_t i = 0; i < out.size(); i += 4) {
      EXPECT_NEAR(out[i], r.expected, 1e-3) << "pixel " << i / 4;
      EXPECT_NEAR(out[i + 3], 1, 1e-3) << "pixel " << i / 4;
    }
  }
  qv_engine_free(engine);
  std::filesystem::remove_all(home);
}

}  // namespace
