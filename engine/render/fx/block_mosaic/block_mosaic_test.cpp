/*
 * Draws the block mosaic on the GPU and holds the pixels against three references: the CPU model,
 * the node that works blocks out in place, and other draws of the same node. The model gets its
 * blocks from the effect's own frame_blocks, so a wrongly packed number would reach both sides
 * alike and go unseen here. Comparisons with the model allow a tolerance, while those between two
 * GPU draws are exact. Most cases start from the render defaults with small blocks and override
 * only the controls they are about.
 */
#include "render/fx/block_mosaic/block_mosaic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/fx/block_mosaic/block_mosaic_model.h"
#include "render/fx/block_mosaic/params.h"
#include "render/js/js.h"
#include "render/node/gpu_values.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::test::EffectCase;
using qv::test::moves_block;
using qv::test::Rgba;

json defaults() { return qv::test::render_defaults("blockMosaic"); }
// The overrides are merged last, so they win over the defaults.
json with(const json& over) { return qv::js::merge(defaults(), over); }
// Blocks small enough for a 48-pixel picture.
json small(const json& over = json::object()) { return qv::js::merge(with({{"blockSize", 8}}), over); }

class BlockMosaicNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("blockMosaic", {48, 48}, qv::test::hills_picture); }

  // GPU pixels against the CPU model. Tolerance: 3e-3 absolute plus 3e-3 of
  // the value (binary16 output; the platform pow and cosine may differ in the
  // last float bits); pixels on a threshold, an ink tie or a hash edge are
  // skipped, at most a quarter of them.
  void check_cases(const std::vector<EffectCase>& cases) {
    qv::test::GpuValues values(gpu());
    // The skip limit is 48 x 48 / 4 = 576 pixels. The model is given the source size on its own,
    // because it can differ from the output's.
    check(cases, {3e-3f, 3e-3f, size_.width * size_.height / 4},
          [&](const auto& in, const std::vector<Rgba>& px, qv::Size src) {
            return values.settle([&] {
              return qv::fx::block_mosaic::model::draw(
                  px, src, qv::fx::block_mosaic::frame_blocks(in.params, src, size_, in.clock, in.start));
            });
          });
  }
};

TEST_F(BlockMosaicNode, RegistryAnswersBlockMosaic) {
  qv::test::expect_node_is(*node_, "blockMosaic", 61);
}

TEST_F(BlockMosaicNode, PixelsMatchTheCpuModel) {
  // The detail thresholds force the split either way: a tone range is at least 0, so it is above
  // -1 for each block, and it cannot be above 1 while tones stay within 0 to 1. The number after
  // the values is the time: 1 in a loop of 3 seconds is a third of the way round.
  check_cases({
      {"render defaults", defaults()},
      {"small blocks", small()},
      {"no subdivision", small({{"subdivide", false}})},
      {"always subdivide, many accents", small({{"detailThreshold", -1}, {"accentAmount", 0.6}, {"seed", 3}})},
      {"never subdivide, full colour follow", small({{"detailThreshold", 1}, {"colorFollow", 1}})},
      {"paper threshold 0: all paper", small({{"paperThreshold", 0}})},
      {"transparent plate", small({{"transparent", true}, {"paperThreshold", 0.9}})},
      {"tone curve and invert", small({{"gamma", 2}, {"contrast", 30}, {"brightness", 10}, {"invert", true}})},
      {"source colour share and gain", small({{"sourceColor", 0.6}, {"emissiveGain", 2.5}})},
      {"dense streaks", small({{"streakAmount", 0.7}, {"streakBreak", 0.1}, {"streakWidth", 3}})},
      {"ink spread at a third of the loop",
       small({{"drift", 1.2}, {"driftSpeed", 3}, {"streakAmount", 0.7}, {"streakBreak", 0.1}, {"accentAmount", 0.7},
              {"loopDuration", 3}}),
       1},
      {"unreadable colours draw their default texts", small({{"inkColor", "ink"}, {"accent2", 5}, {"paperColor", "x"}})},
      {"pixel scale 2 on a canvas half the size", small({{"__pixelScale", 2}, {"blockSize", 10}}), 0, {}, true},
  });
}

TEST_F(BlockMosaicNode, FieldPixelsMatchTheCpuModel) {
  // Times off zero put the field partway through its motion, so a wrong phase shows in the pixels.
  // The scatter cases also reach the model's test for pixels that a displaced block leaves
  // uncovered.
  check_cases({
      {"field contour, offset", small({{"fieldMode", "contour"}, {"fieldDrive", 0.5}, {"fieldScale", 3}}), 0.7},
      {"field sweep, replace, shrinking gap",
       small({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.5}, {"fieldGapStyle", "both"}}), 1.1},
      {"field palette", small({{"fieldMode", "ripple"}, {"fieldPalette", "ember"}}), 0.2},
      {"tone pump", small({{"tonePump", 0.9}}), 0.6},
      {"field scatter drifts the blocks", small({{"fieldScatter", 0.6}}), 0.7},
      {"field scatter on a sweep, whole blocks", small({{"fieldMode", "sweep"}, {"fieldScatter", 1}, {"subdivide", false}}),
       2.3},
  });
}

TEST_F(BlockMosaicNode, MovesPixelsMatchTheCpuModel) {
  // The moves come in through the frame start rather than the parameters. The edge case also
  // covers the flag that frame_blocks puts in streak.w, without which the model would not read
  // edge features.
  check_cases({
      {"moves: blocks swell", small(), 0, moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: a cut on edges, reading edge features", small(), 0,
       moves_block({2, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}, {1, 2, 1, 0.5f}, {0.6f, 0, 0, 0}})},
      {"moves: a shift slides blocks", small(), 0, moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
  });
}

// Each coarse block is worked out once into a table; the table's pixels are
// those of the program that works every block out in place, bit for bit.
TEST_F(BlockMosaicNode, TheTableOfBlocksDrawsTheInPlacePixels) {
  auto in_place = qv::fx::block_mosaic::node_in_place(gpu());
  // Sides of 7 and 9.5 do not divide 48, so blocks are cut at the picture's edge, and with 9.5
  // some borders fall between pixels. A threshold of -1 splits each block, so one coarse block has
  // to answer for four different quarters.
  const std::vector<std::pair<json, double>> cases = {
      {defaults(), 0},
      {small(), 0},
      {small({{"blockSize", 7}, {"detailThreshold", -1}, {"accentAmount", 0.6}, {"seed", 3}}), 0},
      {small({{"blockSize", 9.5}, {"subdivide", false}, {"transparent", true}, {"paperThreshold", 0.9}}), 0},
      {small({{"gamma", 2}, {"contrast", 30}, {"invert", true}, {"sourceColor", 0.6}, {"emissiveGain", 2.5}}), 0},
      {small({{"drift", 1.2}, {"driftSpeed", 3}, {"streakAmount", 0.7}, {"streakBreak", 0.1}, {"loopDuration", 3}}), 1},
      {small({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.5}, {"fieldGapStyle", "both"}}), 1.1},
      {small({{"fieldMode", "ripple"}, {"fieldPalette", "ember"}, {"tonePump", 0.9}}), 0.6},
  };
  for (const auto& [values, time_s] : cases) expect_same_pixels(*in_place, values, time_s, "qvstudio.fx.blockMosaic.cells");

  // Sound moves: a shift walks points off their cells, a cut on the edges
  // sizes them; the records are the cells' own.
  for (const auto& moves : {qv::test::moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}}),
                            qv::test::moves_block({1, 1, 1, 0}, {{7, 8, 4, 0.8f}, {0.6f, 0, 0, 0}})})
    expect_same_pixels(*in_place, small(), 0.4, "qvstudio.fx.blockMosaic.cells", qv::test::clock_of(moves));
}

TEST_F(BlockMosaicNode, UnreadableInkIsTheDarkDefault) {
  // A flat dark picture: every block is ink (no accents, no streaks).
  const json values = small({{"accentAmount", 0}, {"streakAmount", 0}, {"subdivide", false}});
  // Only the ink differs between the two draws, so exact equality shows that the fallback is this
  // very colour.
  auto given = draw(qv::js::merge(values, {{"inkColor", "#1a1a1a"}}));
  auto unreadable = draw(qv::js::merge(values, {{"inkColor", "not a colour"}}));
  // Both results are checked before they are read, as a failed draw has no pixels to compare.
  ASSERT_TRUE(given.ok() && unreadable.ok());
  EXPECT_EQ(*unreadable, *given) << "an unreadable ink draws the default ink";
}

TEST_F(BlockMosaicNode, LoopSeamAndFailures) {
  // Drift must be on: without it neither streaks nor accents depend on the phase, and the seam
  // would match even if the loop did not close. The low break value keeps most segments, so there
  // are many moving streak ends to compare.
  const json moving = small({{"drift", 1}, {"streakAmount", 0.7}, {"streakBreak", 0.1}, {"loopDuration", 2}});
  auto start = draw(moving, 0);
  // Time 2 is one whole loop of 2 seconds, so the phase must come back to exactly its starting
  // value.
  auto seam = draw(moving, 2);
  auto nan = draw(moving, std::numeric_limits<double>::quiet_NaN());
  ASSERT_TRUE(start.ok() && seam.ok() && nan.ok());
  EXPECT_EQ(*start, *seam) << "the loop closes exactly";
  EXPECT_EQ(*start, *nan) << "a time that is not finite draws time 0";

  // These moves are given as a parameter, and here the draw is expected to fail, with the effect's
  // id passed along for the check.
  qv::test::expect_moves_refused(draw({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}),
                                 "blockMosaic");
}

}  // namespace
