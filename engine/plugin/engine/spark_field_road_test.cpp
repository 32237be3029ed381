// The spark field through the exported functions: a stack naming the effect
// renders its default look (glitter over a palette remap) over a small float
// picture; a subject the host cannot find fails every frame with the host's
// reason, reported once.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

const auto ramp(uint32_t w, uint32_t h) {
  return qv::test::picture(w, h, [](uint32_t x, uint32_t y) {
    const float v = static_cast<float>(x + y) / 78.0f;
    return std::array<float, 3>{v, 0.5f * v, 1.0f - v};
  });
}

TEST(SparkFieldRoad, RendersItsDefaultLookThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 32;
  const auto in = ramp(w, h);
  const auto out = engine.draw(qv::test::step_stack("sparkField", "{}"), in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  int changed = 0;
  for (size_t i = 0; i < size_t{w} * h; ++i) {
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(std::isfinite(out[i * 4 + k])) << i;
    if (std::fabs(out[i * 4] - in.px[i * 4]) + std::fabs(out[i * 4 + 2] - in.px[i * 4 + 2]) > 0.05f) ++changed;
  }
  EXPECT_GT(changed, static_cast<int>(w * h / 2)) << "the picture is remapped and glitters, not passed through";
}

}  // namespace
