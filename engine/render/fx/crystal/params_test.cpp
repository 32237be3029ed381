/*
 * Checks the packing of the crystal parameters without a GPU. pack() feeds a JSON object and a
 * time through the shared loop helper, and the tests look at single fields of the block: fallbacks
 * and clamps at time 0, then clocks and wobble at chosen times in the loop.
 */
#include "render/fx/crystal/params.h"

#include <gtest/gtest.h>

#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::blocks::CrystalParams;
using qv::fx::crystal::key_names;

// The source is 40 x 30, with unequal sides, so a swap of width and height would show in the
// resolution.
CrystalParams pack(const json& values, double t = 0) {
  return qv::test::loop_pack_of(key_names, qv::fx::crystal::pack_params, values, {40, 30}, t);
}

// The count and the two positions pin the key order: a key added or moved before one of them fails
// here. Index 57 is the last of the 58.
TEST(CrystalParams, KeysAreTheCommonOnesThenTheEffectsOwn) {
  qv::test::expect_key_list(key_names, 58, {{35, "animAmount"}, {57, "sizeVar"}});
}

TEST(CrystalParams, FallbacksClampsAndCodes) {
  const CrystalParams b = pack(json::object());
  EXPECT_EQ(b.cellSize, 12) << "a missing cell size is 12, not the render default 16";
  EXPECT_EQ(b.shardLength, 0) << "a missing shard length is 0";
  EXPECT_EQ(b.glossiness, 0.75) << "the render default";
  EXPECT_EQ(b.fg.x, 1) << "no colour: white";
  EXPECT_EQ(b.loops, 2);
  EXPECT_EQ(b.resolution.x, 40);
  const qv::test::LaneRow<CrystalParams> rows[] = {
      {{{"glossiness", 4.4}}, &CrystalParams::glossiness, 1, "clamped to 1"},
      {{{"cellSize", "x"}}, &CrystalParams::cellSize, 12, "not a number: 12"},
      {{{"cellSize", 1}, {"__pixelScale", 2}}, &CrystalParams::cellSize, 6, "at least three pixel scales"},
      {{{"bgPattern", "none"}}, &CrystalParams::bgPattern, 0, "no pattern"},
      {{{"bgPattern", "mesh"}}, &CrystalParams::bgPattern, 3, "mesh"},
      {{{"bgPattern", "lace"}}, &CrystalParams::bgPattern, 0, "an unknown word draws none"},
      {{{"invert", "false"}}, &CrystalParams::invert, 1, "a non-empty text inverts"},
      {{{"invert", 0}}, &CrystalParams::invert, 0, "zero does not"},
      {{{"gamma", 0}}, &CrystalParams::gamma, 1, "a zero gamma is one"},
      {{{"baseBrightness", 0}}, &CrystalParams::baseBrightness, 0.5, "at least 0.5"},
      {{{"boxSize", 3}}, &CrystalParams::boxSize, 1, "at most 1"},
      {{{"shardLength", 999}}, &CrystalParams::shardLength, 180, "at most 180"},
      {{{"backgroundOpacity", -1}}, &CrystalParams::paperAlpha, 0, "at least 0"},
      {{{"emissiveGain", -2}}, &CrystalParams::emissiveGain, 0, "no negative gain"},
  };
  // A row is packed from its own values alone, so its other keys are missing and take their
  // fallbacks.
  qv::test::expect_lanes(rows, [](const json& v) { return pack(v); });
}

TEST(CrystalParams, ClocksAndWobbleCloseOverTheLoop) {
  // A 5 s loop: 15 sparkle ticks; 0.4 x 0.3 x 5 = 0.6 rounds to one box cycle.
  const CrystalParams mid = pack(json::object(), 1.3);
  EXPECT_NEAR(mid.loopPhase, 0.26, 1e-12);
  EXPECT_EQ(mid.boxCycles, 1);
  // 0.7 x 0.3 x 5 = 1.05, which rounds to one cycle.
  EXPECT_EQ(mid.sparkleHueCycles, 1);
  EXPECT_NEAR(mid.sparkleClock, (3 + 0.5) / 3, 1e-12) << "tick floor(0.26 x 15)";
  const CrystalParams frozen = pack({{"shimmerSpeed", 0}}, 1.3);
  EXPECT_EQ(frozen.boxCycles, 0);
  EXPECT_EQ(frozen.shimmerSpeed, 0);

  const json wobbling = {{"animAmount", 1}};
  // Time 5 is the end of the loop and must give the same wobble as time 0, compared exactly; 1.7
  // lies inside the loop, where the sheen has to differ.
  const CrystalParams start = pack(wobbling, 0), seam = pack(wobbling, 5), moved = pack(wobbling, 1.7);
  EXPECT_EQ(start.dispersion, seam.dispersion);
  EXPECT_EQ(start.glow, seam.glow);
  EXPECT_NE(moved.rainbowSheen, start.rainbowSheen) << "the sheen wobbles";
  const CrystalParams still = pack(json::object(), 1.7);
  EXPECT_EQ(still.dispersion, 0.45) << "no wobble without an amount";
}

}  // namespace
