// The stitch poster through the exported functions: a stack naming the
// effect sets and renders a small float picture into X stitches of a few
// palette threads over the fabric.
#include <gtest/gtest.h>


#include "plugin/engine/road_testing.h"

namespace {

TEST(StitchPosterRoad, RendersThroughTheEngine) {
  qv::test::RoadEngine engine;
  const uint32_t w = 48, h = 32;
  // Red, blue and yellow bands: the palette finds them.
  const auto in = qv::test::picture(w, h, [](uint32_t x, uint32_t) {
    return x < 16 ? std::array<float, 3>{0.8f, 0.07f, 0.05f}
           : x < 32 ? std::array<float, 3>{0.1f, 0.17f, 0.6f}
                    : std::array<float, 3>{0.9f, 0.8f, 0.1f};
  });
  const auto out = engine.draw(qv::test::step_stack("stitchPoster", R"({"stitch": 8, "colors": 3})"), in);
  ASSERT_EQ(out.size(), size_t{w} * h * 4);
  const qv::test::RedSpread spread = qv::test::red_spread(out, in);
  EXPECT_GT(spread.changed, static_cast<int>(w * h / 4)) << "the picture is stitched, not passed through";
  EXPECT_GE(spread.reds, 4u) << "threads, their shading and the fabric";
}

}  // namespace
