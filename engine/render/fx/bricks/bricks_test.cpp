#include "render/fx/bricks/bricks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/fx/bricks/bricks_model.h"
#include "render/fx/bricks/params.h"
#include "render/js/js.h"
#include "render/node/gpu_values.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::test::EffectCase;
using qv::test::moves_block;
using qv::test::Rgba;

json defaults() { return qv::test::render_defaults("bricks"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }
// Bricks small enough for a 48-pixel picture.
json small(const json& over = json::object()) { return qv::js::merge(with({{"blockSize", 12}}), over); }

class BricksNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("bricks", {48, 48}, qv::test::hills_picture); }

  // GPU pixels against the CPU model. Tolerance: 4e-3 absolute plus 3e-3 of
  // the value (binary16 output; the platform sine, cosine and square roots
  // may differ in the last float bits); pixels on a brick or stud outline, the
  // coverage floor or a palette tie are skipped, at most a quarter of them.
  void check_cases(const std::vector<EffectCase>& cases) {
    qv::test::GpuValues values(gpu());
    check(cases, {4e-3f, 3e-3f, size_.width * size_.height / 4},
          [&](const auto& in, const std::vector<Rgba>& px, qv::Size src) {
            return values.settle([&] {
              return qv::fx::bricks::model::draw(px, src,
                                                 qv::fx::bricks::frame_blocks(in.params, src, size_, {}, in.start));
            });
          });
  }
};

TEST_F(BricksNode, RegistryAnswersBricks) {
  qv::test::expect_node_is(*node_, "bricks", 46);
}

TEST_F(BricksNode, PixelsMatchTheCpuModel) {
  check_cases({
      {"render defaults", defaults()},
      {"small bricks, round studs", small()},
      {"square studs, deep bevel", small({{"studShape", "square"}, {"bevelWidth", 3}, {"brickDepth", 0.9}})},
      {"cross studs", small({{"studShape", "cross"}, {"studSize", 0.8}})},
      {"diamond studs, light from the left", small({{"studShape", "diamond"}, {"highlightAngle", 180}})},
      {"star studs", small({{"studShape", "star"}, {"studSize", 0.7}})},
      {"screw studs", small({{"studShape", "screw"}, {"blockSize", 16}})},
      {"classic palette with gain", small({{"colorMode", "legoClassic"}, {"emissiveGain", 2}})},
      {"light orbit with glint", small({{"drift", 1}, {"driftSpeed", 2}, {"loopDuration", 4}}), 1.3},
      {"unreadable values", small({{"studSize", "x"}, {"bevelWidth", nullptr}, {"brickDepth", "y"}})},
      {"pixel scale 2 on a canvas half the size", small({{"__pixelScale", 2}, {"blockSize", 20}}), 0, {}, true},
  });
}

TEST_F(BricksNode, FieldPixelsMatchTheCpuModel) {
  check_cases({
      {"field contour sizes bricks", small({{"fieldMode", "contour"}, {"fieldDrive", 0.5}, {"fieldScale", 3}}), 0.7},
      {"field sweep, replace, shrinking gap",
       small({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.5}, {"fieldGapStyle", "both"}}), 1.1},
      {"field palette", small({{"fieldMode", "ripple"}, {"fieldPalette", "ice"}}), 0.2},
      {"field scatter drifts the bricks", small({{"fieldScatter", 0.6}}), 0.7},
      {"field scatter on a contour", small({{"fieldMode", "contour"}, {"fieldScatter", 1}}), 2.3},
      {"card flips", small({{"fieldMode", "sweep"}, {"cellFlip", 0.8}}), 0.9},
  });
}

TEST_F(BricksNode, MovesPixelsMatchTheCpuModel) {
  check_cases({
      {"moves: bricks swell", small(), 0, moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: a cut on edges, reading edge features", small(), 0,
       moves_block({2, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}, {1, 2, 1, 0.5f}, {0.6f, 0, 0, 0}})},
      {"moves: a shift slides cells", small(), 0, moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
  });
}

TEST_F(BricksNode, EmptyCellsAndFailures) {
  // The two bottom rows hold half and no coverage: the last row of 12-pixel
  // cells averages above 0.16 and stays, a picture with no coverage leaves
  // every cell empty.
  const std::vector<Rgba> clear(48 * 48, Rgba{0.5f, 0.5f, 0.5f, 0.1f});
  auto up = qv::test::upload_half(gpu(), size_, clear, "test.bricks.clear");
  ASSERT_TRUE(up.ok());
  auto got = qv::test::apply_node(gpu(), *node_, *up, size_, small(), 0, {});
  ASSERT_TRUE(got.ok());
  for (const Rgba& px : *got) EXPECT_EQ(px, (Rgba{0, 0, 0, 0}));

  auto at_zero = draw(small({{"drift", 1}}), 0);
  auto at_nan = draw(small({{"drift", 1}}), std::numeric_limits<double>::quiet_NaN());
  ASSERT_TRUE(at_zero.ok() && at_nan.ok());
  EXPECT_EQ(*at_zero, *at_nan);

  qv::test::expect_moves_refused(draw({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}), "bricks");
}

}  // namespace
