// The single-pass mosaics through the exported functions: a stack naming
// each effect sets and renders a small float picture into flat cells of
// several colours.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(MosaicRoad, EachEffectRendersThroughTheEngine) {
  struct Row {
    const char* id;
    const char* params;
  } rows[] = {
      {"blockMosaic", R"({"blockSize": 8})"},
      {"blockify", R"({"blockSize": 6})"},
      {"bricks", R"({"blockSize": 12})"},
      {"quadtreeZoom", R"({"maxBoxSize": 24, "minBoxSize": 6, "colorTheme": "original"})"},
      {"voronoi", R"({"cellSize": 12})"},
  };
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 32;
  // A warm-to-cool ramp with a bright square: cells of several colours.
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t y) {
    const float v = static_cast<float>(x) / 47.0f;
    if (x > 30 && y < 12) return std::array<float, 3>{0.95f, 0.9f, 0.2f};
    return std::array<float, 3>{v, 0.5f * v, 1.0f - v};
  });
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    const auto out = engine.draw(qv::test::step_stack(r.id, r.params), in);
    ASSERT_EQ(out.size(), size_t{w} * h * 4);
    std::set<int> reds;
    int changed = 0;
    for (size_t i = 0; i < size_t{w} * h; ++i) {
      ASSERT_TRUE(std::isfinite(out[i * 4])) << i;
      reds.insert(static_cast<int>(std::lround(out[i * 4] * 255)));
      if (std::fabs(out[i * 4 + 1] - in.px[i * 4 + 1]) > 0.02f) ++changed;
    }
    EXPECT_GT(changed, static_cast<int>(w * h / 4)) << "the picture is rebuilt, not passed through";
    EXPECT_GE(reds.size(), 4u) << "cells of several colours";
  }
}

}  // namespace
