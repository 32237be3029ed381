// The glyph effects through the exported functions: a stack naming each
// effect sets and renders a small float picture, and the marks it draws
// leave some of the picture on the paper colour and change the rest.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

struct Case {
  const char* id;
  const char* params;
  float paper;  // the paper's red channel in display values
};

TEST(GlyphRoad, EachEffectRendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const Case cases[] = {
      {"retroMatrix", R"({"animate": false})", 0x0a / 255.0f},
      {"gridGlyph", R"({"animMode": "none", "cellSize": 8})", 0x15 / 255.0f},
      {"inscribe", R"({"cellSize": 8, "bgDim": 1})", 0.0f},
  };
  const uint32_t w = 48, h = 32;
  // A dark field with a bright square: edges for the edge-mode marks.
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t y) {
    const float v = (x >= 16 && x < 32 && y >= 8 && y < 24) ? 0.9f : 0.1f;
    return std::array<float, 3>{v, v, v};
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto out = engine.draw(qv::test::step_stack(c.id, c.params), in);
    int paper = 0, marked = 0;
    for (size_t i = 0; i < size_t{w} * h; ++i) {
      ASSERT_TRUE(std::isfinite(out[i * 4]));
      (std::fabs(out[i * 4] - c.paper) < 2e-3f ? paper : marked)++;
    }
    EXPECT_GT(paper, 0) << "some cells are paper";
    EXPECT_GT(marked, 0) << "some cells are marked";
  }
}

}  // namespace
