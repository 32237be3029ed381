// The light play effect through the exported functions: a stack naming the
// effect sets and renders a small float picture; the white place becomes a
// lamp that lights its surroundings while the far dark corner stays dark.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

TEST(LightPlayRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 32;
  // A white disc top left on a grey room.
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t y) {
    const float dx = x - 12.0f, dy = y - 10.0f;
    return dx * dx + dy * dy < 25 ? std::array<float, 3>{1, 1, 1} : std::array<float, 3>{0.3f, 0.3f, 0.3f};
  });
  const auto out = engine.draw(qv::test::step_stack("lightPlay", R"({"dark": 0.7})"), in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  auto light = [&](uint32_t x, uint32_t y) {
    const size_t i = (size_t{y} * w + x) * 4;
    return out[i] + out[i + 1] + out[i + 2];
  };
  for (size_t i = 0; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out[i])) << i;
  EXPECT_GT(light(12, 10), 2.0f) << "the lamp itself stays white";
  EXPECT_GT(light(17, 14), light(44, 29)) << "the room near the lamp is lit more than the far corner";
  EXPECT_LT(light(44, 29), 0.9f) << "the far corner is darker than the grey it was";
}

}  // namespace
