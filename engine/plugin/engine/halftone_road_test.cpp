// A halftone stack through the exported functions: at rest, with moving
// dots and with the press screen, on a picture with a bright and a dark half.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "plugin/engine/quorvel_engine.h"

namespace {

constexpr uint32_t w = 32, h = 16;

std::vector<float> picture() {
  std::vector<float> px(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      float* p = &px[(size_t{y} * w + x) * 4];
      const float v = x < w / 2 ? 0.9f : 0.05f;
      p[0] = v;
      p[1] = v * 0.6f;
      p[2] = v * 0.3f;
      p[3] = 1;
    }
  return px;
}

std::vector<float> render(QvEngine* engine, const std::string& stack) {
  EXPECT_EQ(qv_engine_set(engine, stack.c_str()), 0) << qv_engine_last_error(engine);
  std::vector<float> in = picture(), out(in.size(), -1);
  EXPECT_EQ(qv_engine_render_rgba32f(engine, in.data(), w * 16, out.data(), w * 16, w, h, 1, 0.5, 0), 0)
      << qv_engine_last_error(engine);
  return out;
}

std::string step(const std::string& params) {
  return R"({"doc": {"tonemap": {"enabled": false}}, "steps": [{"id": "halftone", "params": )" + params + "}]}";
}

TEST(HalftoneRoad, RestingMovingAndPressRender) {
  auto home = std::filesystem::temp_directory_path() / ("qv_halftone_road_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  QvEngine* engine = qv_engine_new();
  ASSERT_NE(engine, nullptr);
  // Dark ink on light paper, as the render defaults have it.
  const auto rest = render(engine, step(R"({"spacing": 6})"));
  const auto moving = render(engine, step(R"({"spacing": 6, "scatterX": 3, "scatterY": 2})"));
  const auto press = render(engine, step(R"({"spacing": 6, "pressScreen": true})"));
  const std::vector<float> in = picture();
  for (const auto* out : {&rest, &moving, &press})
    for (float v : *out) ASSERT_TRUE(std::isfinite(v) && v >= 0) << v;
  EXPECT_NE(rest, in) << "the picture is printed";
  EXPECT_NE(moving, rest) << "scattered dots land elsewhere";
  EXPECT_NE(press, rest) << "the press screen draws its own dots";
  for (const auto* out : {&rest, &press}) {
    std::set<std::vector<float>> colours;
    for (size_t i = 0; i < out->size(); i += 4) colours.insert({(*out)[i], (*out)[i + 1], (*out)[i + 2]});
    EXPECT_GE(colours.size(), 2u) << "paper and ink";
  }
  qv_engine_free(engine);
  std::filesystem::remove_all(home);
}

}  // namespace
