// A paper print stack through the exported functions: a black frame prints
// solid shadow blocks: every density gate opens for black.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plugin/engine/quorvel_engine.h"

namespace {

TEST(PaperPrintRoad, SolidShadowBlocksThroughTheExportedInterface) {
  auto home = std::filesystem::temp_directory_path() / ("qv_paper_print_road_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  QvEngine* engine = qv_engine_new();
  ASSERT_NE(engine, nullptr);
  const char* stack = R"({"doc": {"tonemap": {"enabled": false}},
    "steps": [{"id": "paperPrint", "params": {"blockSize": 4, "shadowDensity": 1, "paperGrain": 0,
      "diagonalHatch": 0, "paperColor": "#ffffff", "shadowColor": "#000000"}}]})";
  ASSERT_EQ(qv_engine_set(engine, stack), 0) << qv_engine_last_error(engine);

  const uint32_t w = 16, h = 16;
  std::vector<float> in(w * h * 4, 0.0f), out(in.size(), -1);
  for (size_t i = 3; i < in.size(); i += 4) in[i] = 1;
  ASSERT_EQ(qv_engine_render_rgba32f(engine, in.data(), w * 16, out.data(), w * 16, w, h, 1, 0, 0.0), 0)
      << qv_engine_last_error(engine);
  // Every 4 x 4 block is one solid colour, black ink or white paper.
  int inked = 0;
  for (uint32_t by = 0; by < h / 4; ++by) {
    for (uint32_t bx = 0; bx < w / 4; ++bx) {
      const float v = out[((by * 4) * w + bx * 4) * 4];
      EXPECT_TRUE(v == 0 || v == 1) << v;
      if (v == 0) ++inked;
      for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(out[((by * 4 + y) * w + bx * 4 + x) * 4], v);
    }
  }
  EXPECT_EQ(inked, 16) << "black opens every gate: r < 1.1";
  qv_engine_free(engine);
  std::filesystem::remove_all(home);
}

}  // namespace
