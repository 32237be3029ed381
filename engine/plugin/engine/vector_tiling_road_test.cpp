// Vector engraving through the exported functions: a stack naming the effect
// stamps motifs over a small float picture, and a user's drawing that is
// past the reader's bounds draws its slot blank without failing the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugin/engine/road_testing.h"

namespace {

std::vector<float> draw(const std::string& params) {
  qv::test::RoadEngine engine;
  // A ramp from dark to light: every tone band stamps its motif.
  const auto in = qv::test::picture(48, 32, [](uint32_t x, uint32_t) {
    const float v = static_cast<float>(x) / 47.0f;
    return std::array<float, 3>{v, v, v};
  });
  return engine.draw(qv::test::step_stack("vectorTiling", params), in);
}

TEST(VectorTilingRoad, RendersThroughTheEngine) {
  const auto out = draw(R"({"gridSize": 8})");
  ASSERT_EQ(out.size(), size_t{48} * 32 * 4);
  int ink = 0, plate = 0;
  for (size_t i = 0; i < out.size() / 4; ++i) {
    ASSERT_TRUE(std::isfinite(out[i * 4])) << i;
    if (out[i * 4] > 0.5f) ++ink;
    if (out[i * 4] < 0.02f) ++plate;
  }
  EXPECT_GT(ink, 48) << "white motif ink";
  EXPECT_GT(plate, 48) << "the black plate and discs between the motifs";
}

TEST(VectorTilingRoad, AnOversizedUserDrawingIsDrawnBlank) {
  std::string many = R"(<svg viewBox=\"0 0 10 10\">)";
  for (int i = 0; i < 300; ++i) many += R"(<rect width=\"1\" height=\"1\"/>)";
  many += "</svg>";
  const std::string slots = "\"" + many + "\"";
  const auto out = draw(R"({"gridSize": 8, "customVectors": [)" + slots + "," + slots + "," + slots + "," + slots +
                        "," + slots + "]}");
  ASSERT_EQ(out.size(), size_t{48} * 32 * 4);
  for (size_t i = 0; i < out.size() / 4; ++i) EXPECT_LT(out[i * 4], 0.02f) << "no ink, only discs and plate: " << i;
}

}  // namespace
