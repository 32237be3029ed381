// The capsule cloud through the exported functions: pills on the bright
// half of a picture, the plate on the dark half, and tags far past their
// bounds still render a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin/engine/road_testing.h"

namespace {

constexpr uint32_t kWidth = 96, kHeight = 48;

qv::test::Picture bright_left() {
  return qv::test::halves(kWidth, kHeight, kWidth / 2, 0.8f, 0.0f);
}

// Pixels brighter than the plate, left and right of the middle.
std::pair<int, int> lit(const std::vector<float>& out) {
  int left = 0, right = 0;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const size_t i = (size_t{y} * kWidth + x) * 4;
      EXPECT_TRUE(std::isfinite(out[i])) << x << ", " << y;
      const float light = out[i] + out[i + 1] + out[i + 2];
      if (light > 0.3f && x < kWidth / 2 - 20) ++left;
      if (light > 0.3f && x > kWidth / 2 + 20) ++right;
    }
  return {left, right};
}

TEST(CapsuleCloudRoad, PillsWhereThePictureIsBright) {
  qv::test::RoadEngine engine;
  const auto out = engine.draw(qv::test::step_stack("capsuleCloud", R"({"animated": false, "tagsText": "MOTH, NOW"})"),
                               bright_left());
  ASSERT_EQ(out.size(), size_t{kWidth} * kHeight * 4);
  const auto [left, right] = lit(out);
  EXPECT_GT(left, 200) << "pills over the bright half";
  EXPECT_EQ(right, 0) << "the dark half keeps the plate";
}

TEST(CapsuleCloudRoad, TagsPastTheirBoundsStillRender) {
  qv::test::RoadEngine engine;
  std::string tags;
  for (int i = 0; i < 200000; ++i) tags += "tag" + std::to_string(i) + "\u4e00" + std::to_string(i % 97) + ", ";
  tags += std::string(1u << 20, 'x');
  const std::string params = nlohmann::json{{"animated", false}, {"tagsText", tags}}.dump();
  const auto out = engine.draw(qv::test::step_stack("capsuleCloud", params), bright_left());
  ASSERT_EQ(out.size(), size_t{kWidth} * kHeight * 4);
  EXPECT_GT(lit(out).first, 200);
}

}  // namespace
