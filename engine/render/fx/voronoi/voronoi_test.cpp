/*
 * Checks the voronoi node by drawing small pictures on the GPU and comparing them with the CPU
 * model, then by comparing frames of the node with one another. The fixture opens the node once
 * per test on a 48 by 48 picture, and each case lays its own values over the effect's render
 * defaults. The pixel tests cover the settings and the sound moves; the last test covers time, the
 * closing of the loop and a refused moves list.
 */
#include "render/fx/voronoi/voronoi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/fx/voronoi/params.h"
#include "render/fx/voronoi/voronoi_model.h"
#include "render/js/js.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::test::EffectCase;
using qv::test::moves_block;
using qv::test::Rgba;

json defaults() { return qv::test::render_defaults("voronoi"); }
// Keys in `over` replace the defaults, so a case names only what it changes.
json with(const json& over) { return qv::js::merge(defaults(), over); }

class VoronoiNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("voronoi", {48, 48}, qv::test::hills_picture); }

  // GPU pixels against the CPU model. Tolerance: 3e-3 absolute plus 3e-3 of
  // the value (binary16 output; the platform pow, sine and cosine may differ
  // in the last float bits); pixels within a hair of a side, the seam band
  // or a texel's rounding are skipped, at most a quarter of them.
  void check_cases(const std::vector<EffectCase>& cases) {
    // For 48 by 48 pixels the last figure is 576, the most that may be skipped.
    check(cases, {3e-3f, 3e-3f, size_.width * size_.height / 4},
          [&](const auto& in, const std::vector<Rgba>& px, qv::Size src) {
            // The model gets its blocks from the same function as the node. A mistake in reading
            // the parameters would therefore reach both sides alike and not show up here; these
            // cases compare the drawing, not the packing.
            return qv::fx::voronoi::model::draw(
                px, src, qv::fx::voronoi::frame_blocks(in.params, src, size_, in.clock, in.start));
          });
  }
};

TEST_F(VoronoiNode, RegistryAnswersVoronoi) {
  qv::test::expect_node_is(*node_, "voronoi", 53);
  EXPECT_TRUE(node_->host_kinds().empty());
}

// The cases differ mostly in which branch they reach. Randomize 1.8 throws the first corner up to
// 10.8 pixels at pitch 12 and -3 up to 18, more than a whole cell. The number after the values is
// the time in seconds, so 1 in a loop of 4 is a quarter of the way round.
TEST_F(VoronoiNode, PixelsMatchTheCpuModel) {
  check_cases({
      {"render defaults", defaults()},
      {"small cells, multi", with({{"cellSize", 12}})},
      {"original colours with gain 2", with({{"cellSize", 12}, {"colorMode", "original"}, {"emissiveGain", 2}})},
      {"mono with a tone curve", with({{"cellSize", 14}, {"colorMode", "mono"}, {"gamma", 2.2}, {"contrast", 40},
                                       {"brightness", -10}})},
      {"randomize 0: first corners on the lattice", with({{"cellSize", 12}, {"randomize", 0}})},
      {"randomize 1.8 folds the cells", with({{"cellSize", 12}, {"randomize", 1.8}})},
      {"randomize -3 throws first corners past the neighbours", with({{"cellSize", 12}, {"randomize", -3}})},
      {"thick full seams, half paper", with({{"cellSize", 16}, {"edgeWidth", 3}, {"seamStrength", 1},
                                             {"backgroundOpacity", 0.4}, {"foreground", "#ff2000"}})},
      {"swim at a quarter loop", with({{"cellSize", 12}, {"drift", 1.2}, {"driftSpeed", 2}, {"loopDuration", 4}}), 1},
      {"swim from the older names", with({{"cellSize", 12}, {"animate", true}, {"loopDuration", 2}}), 0.7},
      {"unreadable values", with({{"cellSize", "x"}, {"foreground", 5}, {"gamma", "g"}, {"edgeWidth", nullptr}})},
      {"pixel scale 2 on a canvas half the size", with({{"__pixelScale", 2}, {"cellSize", 20}}), 0, {}, true},
      {"swim on a canvas", with({{"__pixelScale", 2}, {"cellSize", 24}, {"drift", 1}}), 2.2, {}, true},
  });
}

// Small cells put many seams in the picture, so a change in seam width, tone or position touches
// many pixels.
TEST_F(VoronoiNode, MovesPixelsMatchTheCpuModel) {
  check_cases({
      {"moves: seams swell over the picture", with({{"cellSize", 12}}), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: a cut on edges, reading edge features", with({{"cellSize", 12}}), 0,
       moves_block({2, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}, {1, 2, 1, 0.5f}, {0.6f, 0, 0, 0}})},
      {"moves: a shift slides the cells", with({{"cellSize", 12}}), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
      {"moves in original colours", with({{"cellSize", 12}, {"colorMode", "original"}}), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
  });
}

TEST_F(VoronoiNode, StillFramesTimeAndFailures) {
  const json still = with({{"cellSize", 12}});
  auto a = draw(still, 0);
  auto b = draw(still, 3.3);
  // With no drift the cells ignore the phase, so even a time that is not a number must give the
  // same picture bit for bit.
  auto nan = draw(still, std::numeric_limits<double>::quiet_NaN());
  ASSERT_TRUE(a.ok() && b.ok() && nan.ok());
  EXPECT_EQ(*a, *b) << "drift 0 does not depend on the time";
  EXPECT_EQ(*a, *nan);

  // Speed 0 still makes one turn per loop, so half way through the 2 seconds each cell is on the
  // opposite side of its path.
  const json swim = with({{"cellSize", 12}, {"drift", 1}, {"driftSpeed", 0}, {"loopDuration", 2}});
  auto start = draw(swim, 0);
  auto seam = draw(swim, 2);
  auto mid = draw(swim, 1);
  ASSERT_TRUE(start.ok() && seam.ok() && mid.ok());
  EXPECT_NE(*start, *mid) << "the cells swim";
  // The two ends of the loop may differ in the last bits of sine and cosine, so single channels
  // are counted, and fewer than 8 of the 9216 may be off by more than 2e-3.
  int differ = 0;
  for (size_t i = 0; i < start->size(); ++i)
    for (size_t k = 0; k < 4; ++k) differ += std::fabs((*start)[i][k] - (*seam)[i][k]) > 2e-3f;
  EXPECT_LT(differ, 8) << "the loop closes: the last frame hands over to the first";

  qv::test::expect_moves_refused(draw({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}), "voronoi");
}

}  // namespace
