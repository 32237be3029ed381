// A contour stack through the exported functions: flat ground carries no
// line and comes back as paper; a ramp across levels draws ink.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin/engine/quorvel_engine.h"

namespace {

TEST(ContourRoad, FlatGroundIsPaperAndARampDrawsLines) {
  auto home = std::filesystem::temp_directory_path() / ("qv_contour_road_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  QvEngine* engine = qv_engine_new();
  ASSERT_NE(engine, nullptr);
  const char* stack = R"({"doc": {"tonemap": {"enabled": false}},
    "steps": [{"id": "contour", "params": {"foreground": "#000000", "background": "#ffffff", "levels": 4}}]})";
  ASSERT_EQ(qv_engine_set(engine, stack), 0) << qv_engine_last_error(engine);

  const uint32_t w = 16, h = 4;
  std::vector<float> flat(w * h * 4, 0.5f), out(flat.size(), -1);
  for (size_t i = 3; i < flat.size(); i += 4) flat[i] = 1;
  ASSERT_EQ(qv_engine_render_rgba32f(engine, flat.data(), w * 16, out.data(), w * 16, w, h, 1, 0, 0.0), 0)
      << qv_engine_last_error(engine);
  for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], 1.0f, 2e-3) << "value " << i;

  std::vector<float> ramp(flat.size());
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < 4; ++c) ramp[(y * w + x) * 4 + c] = c == 3 ? 1.0f : std::pow((x + 0.5f) / w, 2.2f);
  ASSERT_EQ(qv_engine_render_rgba32f(engine, ramp.data(), w * 16, out.data(), w * 16, w, h, 1, 0, 0.0), 0)
      << qv_engine_last_error(engine);
  int ink = 0;
  for (size_t i = 0; i < out.size(); i += 4) ink += out[i] < 0.5f ? 1 : 0;
  EXPECT_GE(ink, 4) << "at least one line across the rows";
  EXPECT_LT(ink, 32) << "lines, not a fill";
  qv_engine_free(engine);
  std::filesystem::remove_all(home);
}

}  // namespace
