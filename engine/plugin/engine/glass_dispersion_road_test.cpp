// The glass dispersion through the exported functions: a stack naming the
// effect sets and renders a small float picture; the bright subject turns to
// glass over the darkened ground.
#include <gtest/gtest.h>

#include <cmath>

#include "plugin/engine/road_testing.h"

namespace {

TEST(GlassDispersionRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 32;
  // A bright square on black: the subject.
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t y) {
    const bool subject = x >= 12 && x < 32 && y >= 8 && y < 24;
    return subject ? std::array<float, 3>{0.9f, 0.6f, 0.3f} : std::array<float, 3>{0, 0, 0};
  });
  const auto out = engine.draw(qv::test::step_stack("glassDispersion", R"({"blockSize": 6})"), in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  const qv::test::RedSpread spread = qv::test::red_spread(out, in);
  EXPECT_GT(spread.changed, 100) << "the subject is glass, not passed through";
  EXPECT_GE(spread.reds, 6u) << "glass tints, bevels and shards";
  int lit_outside = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 32; x < w; ++x) lit_outside += in.at(x, y)[0] == 0 && out[(size_t{y} * w + x) * 4] > 0.05f;
  EXPECT_GT(lit_outside, 0) << "shards blown right of the subject";
}

}  // namespace
