/*
 * Checks the packing of the ribbon scan's values without a GPU: the key list, single members
 * against their codes, fallbacks and limits, and the loop terms at chosen times. Every test goes
 * through one helper that packs for a 40 by 30 output.
 */
#include "render/fx/ribbon_scan/params.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::fx::ribbon_scan::key_names;

qv::blocks::RibbonParams pack(const json& values, double t = 0) {
  return qv::test::loop_pack_of(key_names, qv::fx::ribbon_scan::pack_params, values, {40, 30}, t);
}

TEST(RibbonScanParams, KeysAreTheCommonOnesThenTheEffectsOwn) {
  qv::test::expect_key_list(key_names, 58, {{35, "animAmount"}, {57, "transparent"}});
}

TEST(RibbonScanParams, CodesAndFallbacks) {
  // Each row gives the values, the member to look at, the expected number and the reason. The
  // expected numbers are those after clamping, so a column width of 0.2 reads as 1 at pixel scale
  // 1.
  const qv::test::LaneRow<qv::blocks::RibbonParams> rows[] = {
      {{{"colorTheme", "neon"}}, &qv::blocks::RibbonParams::colorTheme, 1, "an unknown theme is acid green"},
      {{{"colorTheme", "amber"}}, &qv::blocks::RibbonParams::colorTheme, 4, "amber"},
      {{{"shiftMode", 5}}, &qv::blocks::RibbonParams::shiftMode, 0, "a number is noise"},
      {{{"shiftMode", "random"}}, &qv::blocks::RibbonParams::shiftMode, 3, "random"},
      {{{"maskMode", "everywhere"}}, &qv::blocks::RibbonParams::maskMode, -1, "ribbons everywhere"},
      {{{"colWidth", 0.2}}, &qv::blocks::RibbonParams::colWidth, 1, "at least one pixel"},
      {{{"capsuleHeight", 1}, {"__pixelScale", 2}}, &qv::blocks::RibbonParams::capsuleHeight, 4, "two pixel scales"},
      {{{"gamma", 0}}, &qv::blocks::RibbonParams::gamma, 1, "gamma 0 is 1"},
      {{{"maskThreshold", 3}}, &qv::blocks::RibbonParams::maskThreshold, 0.95, "held to 0.95"},
      {{{"shiftFreq", 0.001}}, &qv::blocks::RibbonParams::shiftFreq, 0.01, "at least 0.01"},
      {{{"animated", 0}}, &qv::blocks::RibbonParams::animated, 1, "0 is not false"},
  };
  qv::test::expect_lanes(rows, [](const json& v) { return pack(v); });
  const auto red = pack({{"background", "red"}});
  EXPECT_EQ(red.bg.x, 0) << "a text that is not hex gives black paper";
  EXPECT_EQ(red.bg.w, 1);
}

TEST(RibbonScanParams, Clocks) {
  const auto frozen = pack({{"animated", false}}, 1.3);
  EXPECT_EQ(frozen.randomTickTerm, 42);
  EXPECT_EQ(frozen.waveAngle, 0);
  EXPECT_EQ(frozen.beadOffset, 0);
  const auto stopped = pack({{"animateSpeed", 0}}, 1.3);
  // Speed 0 is not the same as frozen: no branch writes the tick, so it stays 0 instead of 42.
  EXPECT_EQ(stopped.randomTickTerm, 0);
  EXPECT_EQ(stopped.noiseAngleA, 0);
  // Speed 0.5 over 5 s: the wave makes floor(5 x 0.5 / 2pi x 5 + 0.5) = 2 turns, random ticks 25 a loop.
  const auto moving = pack(json::object(), 1.0);
  EXPECT_NEAR(moving.waveAngle, 2 * M_PI * 2 * 0.2, 1e-6);
  // One second of a 5 s loop is phase 0.2, and floor(0.2 * 25) = 5.
  EXPECT_EQ(moving.randomTickTerm, 11 * 5);
  const auto seam = pack(json::object(), 5.0);
  // The beads travel a whole number of spacings per loop, so no fraction is left at 5 s.
  EXPECT_EQ(seam.beadOffset, 0) << "the beads close over the loop";
  EXPECT_GT(moving.beadOffset, 0);
}

}  // namespace
