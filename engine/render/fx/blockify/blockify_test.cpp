/*
 * Draws the blockify node on the GPU and holds its pixels against the CPU model over tables of
 * named cases. The fixture opens the node once per test with a fixed picture, and check_cases
 * rebuilds the frame's blocks from the same inputs for the model. A final test checks, without the
 * model, empty pixels, a time that is not a number, and a refused move.
 */
#include "render/fx/blockify/blockify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/fx/blockify/blockify_model.h"
#include "render/fx/blockify/params.h"
#include "render/js/js.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::test::EffectCase;
using qv::test::moves_block;
using qv::test::Rgba;

json defaults() { return qv::test::render_defaults("blockify"); }
// Lays the overrides over the render defaults, so a case names just the keys it is about.
json with(const json& over) { return qv::js::merge(defaults(), over); }

class BlockifyNode : public qv::test::TwinFixture {
 protected:
  // The 48 by 48 size does not divide evenly by blocks of 9, so the default cases include cut-off
  // blocks at the far edges.
  void SetUp() override { open("blockify", {48, 48}, qv::test::hills_picture); }

  // GPU pixels against the CPU model. Tolerance: 3e-3 absolute plus 3e-3 of
  // the value (binary16 output; the platform pow may differ in the last
  // float bits); pixels on the matte floor, a texel's rounding or the
  // heartbeat's onset are skipped, at most a quarter of them.
  void check_cases(const std::vector<EffectCase>& cases) {
    // Blocks and variant come from the same functions the node uses, so the comparison covers the
    // drawing, while the packed numbers are common to both sides.
    check(cases, {3e-3f, 3e-3f, size_.width * size_.height / 4},
          [&](const auto& in, const std::vector<Rgba>& px, qv::Size src) {
            const auto b = qv::fx::blockify::frame_blocks(in.params, src, size_, in.clock, in.start);
            return qv::fx::blockify::model::draw(px, src, b,
                                                 qv::fx::blockify::variant_for(src, size_, b.params.hdr.z));
          });
  }
};

TEST_F(BlockifyNode, RegistryAnswersBlockify) {
  qv::test::expect_node_is(*node_, "blockify", 50);
}

// The cases are chosen to reach the model's branches: ink and paper mixing, the picture with and
// without ink, no margin at all, and translucent paper. Pixel scales 0.5 and 0.75 both lead to the
// averaged variant with a sample setting of 2. The canvas case with scale 2 and block 10 uses
// blocks of 5 picture pixels.
TEST_F(BlockifyNode, PixelsMatchTheCpuModel) {
  check_cases({
      {"render defaults", defaults()},
      {"ink and paper by tone", with({{"preserveColor", false}, {"colorMode", "mono"}, {"foreground", "#202830"},
                                      {"background", "#f0e8d8"}})},
      {"multi pulls the picture toward the ink", with({{"preserveColor", false}, {"colorMode", "multi"}})},
      {"original with a tone curve", with({{"preserveColor", false}, {"colorMode", "original"}, {"gamma", 1.8},
                                           {"contrast", 25}, {"brightness", -5}})},
      {"edge to edge", with({{"borderWidth", 0}, {"blockSize", 6}})},
      {"wide borders over half paper", with({{"borderWidth", 2.5}, {"backgroundOpacity", 0.5}})},
      {"transparent margins", with({{"backgroundOpacity", 0}, {"blockSize", 12}})},
      {"heartbeat", with({{"drift", 1.2}, {"driftSpeed", 2.4}, {"loopDuration", 4}}), 0.7},
      {"gain 2", with({{"emissiveGain", 2}})},
      {"pixel scale 2 on a canvas half the size", with({{"__pixelScale", 2}, {"blockSize", 10}}), 0, {}, true},
      {"fine: pixel scale 0.5", with({{"__pixelScale", 0.5}, {"blockSize", 6}})},
      {"canvas fine: pixel scale 0.75 on a canvas", with({{"__pixelScale", 0.75}, {"blockSize", 9}}), 0, {}, true},
  });
}

// Reaches the field branch of mark, including its palette colour. The canvas case matters because
// there the field position is divided by the picture's size instead of the output's.
TEST_F(BlockifyNode, FieldPixelsMatchTheCpuModel) {
  check_cases({
      {"field contour", with({{"fieldMode", "contour"}, {"fieldDrive", 0.5}, {"fieldScale", 3}}), 0.7},
      {"field sweep, replace, shrinking gap",
       with({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.5}, {"fieldGapStyle", "both"}}), 1.1},
      {"field palette", with({{"fieldMode", "ripple"}, {"fieldPalette", "lime"}}), 0.2},
      {"field on a canvas", with({{"__pixelScale", 2}, {"fieldMode", "contour"}, {"fieldDrive", 0.5}}), 0.3, {}, true},
  });
}

// Reaches the size, shift and edge-feature paths. The shift case is the one that depends on the
// two-step position search in mark, and the canvas case reads block origins through the picture's
// own stride.
TEST_F(BlockifyNode, MovesPixelsMatchTheCpuModel) {
  check_cases({
      {"moves: blocks swell", with({{"blockSize", 8}}), 0, moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: a cut on edges, reading edge features", with({{"blockSize", 8}}), 0,
       moves_block({2, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}, {1, 2, 1, 0.5f}, {0.6f, 0, 0, 0}})},
      {"moves: a shift slides blocks", with({{"blockSize", 8}}), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
      {"moves on a canvas", with({{"__pixelScale", 2}, {"blockSize", 8}}), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}}), true},
  });
}

TEST_F(BlockifyNode, EmptyBlocksAndFailures) {
  // The last row of the picture is uncovered: its pixels draw nothing, not paper.
  auto got = draw(with({{"blockSize", 3}}));
  ASSERT_TRUE(got.ok());
  // With blocks of 3, row 47 shares its block with rows 45 and 46. The block's mean may be
  // covered, so the pixel's own alpha must decide that nothing is drawn.
  for (uint32_t x = 0; x < 48; ++x) EXPECT_EQ((*got)[47 * 48 + x], (Rgba{0, 0, 0, 0})) << x;

  // Drift is on so that time can affect the image. Packing reads a NaN time as 0, so the two draws
  // must be equal to the last bit.
  auto at_zero = draw(with({{"drift", 1}}), 0);
  auto at_nan = draw(with({{"drift", 1}}), std::numeric_limits<double>::quiet_NaN());
  ASSERT_TRUE(at_zero.ok() && at_nan.ok());
  EXPECT_EQ(*at_zero, *at_nan);

  qv::test::expect_moves_refused(draw({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}), "blockify");
}

}  // namespace
