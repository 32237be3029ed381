#include "render/fx/bricks/params.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/fx/bricks/pass.h"
#include "render/node/block_testing.h"
#include "render/node/effect_kit.h"

namespace {

using nlohmann::json;
using qv::fx::bricks::key_names;

qv::blocks::BricksParams pack(const json& values, qv::Size source = {40, 20}, double time_s = 0) {
  return qv::test::pack_of(key_names, qv::fx::bricks::pack_params, values, source, time_s);
}

TEST(BricksParams, KeysAndRenderDefaults) {
  qv::test::expect_key_list(key_names, 46, {{35, "bevelWidth"}, {45, "studSize"}});
  const auto p = pack(qv::test::render_defaults("bricks"));
  qv::test::expect_lanes_hold_defaults(p, "bricks",
                                       {{"brick.x", "blockSize", 58}, {"brick.y", "studSize", 0.55}, {"brick.z", "bevelWidth", 1.5},
                                        {"brick.w", "brickDepth", 0.45}, {"light.x", "highlightAngle", 315}});
  EXPECT_EQ(p.light.y, 0) << "original colours";
  EXPECT_EQ(p.light.z, 0) << "round studs";
  EXPECT_EQ(p.hdr.y, 2);
  EXPECT_EQ(p.src.z, 58);
  EXPECT_EQ(p.src.w, 1);
}

TEST(BricksParams, SizesShapesAndModes) {
  struct Row {
    json values;
    double block, shape, mode;
    const char* why;
  } rows[] = {
      {{{"blockSize", 4}}, 10, 0, 0, "at least ten canvas pixels"},
      {{{"blockSize", 0}}, 16, 0, 0, "exactly 0 counts as 16"},
      {{{"blockSize", 0}, {"__pixelScale", 2}}, 32, 0, 0, "16 canvas pixels at scale 2"},
      {{{"blockSize", "x"}}, 16, 0, 0, "unreadable: 16"},
      {{{"studShape", "Hex"}}, 16, 0, 0, "an unknown shape is round"},
      {{{"studShape", "screw"}}, 16, 5, 0, "screw"},
      {{{"studShape", "cross"}}, 16, 2, 0, "cross"},
      {{{"colorMode", "classic"}}, 16, 0, 0, "only legoClassic snaps"},
      {{{"colorMode", "legoClassic"}}, 16, 0, 1, "the classic palette"},
  };
  for (const Row& r : rows) {
    const auto p = pack(r.values);
    EXPECT_EQ(p.brick.x, r.block) << r.why;
    EXPECT_EQ(p.light.z, r.shape) << r.why;
    EXPECT_EQ(p.light.y, r.mode) << r.why;
  }
  EXPECT_EQ(pack({{"blockSize", 40}, {"__pixelScale", 2}}, {20, 10}).src.z, 20) << "canvas: block / scale";
  EXPECT_EQ(pack({{"emissiveGain", -3}}).hdr.x, 0);
  EXPECT_EQ(pack({{"drift", 9}}).light.w, 1.5);
}

TEST(BricksParams, LightOrbit) {
  // Drift 1: the orbit angle alone, 315 + 360 x phase x cycles.
  const auto full = pack({{"drift", 1}, {"highlightAngle", 0}, {"driftSpeed", 1}, {"loopDuration", 5}}, {40, 20}, 1.25);
  EXPECT_NEAR(full.light.x, 90, 1e-9) << "a quarter turn at a quarter of the loop";
  // Drift 0.5 half a turn away from the angle: the two cancel, so theta + pi.
  const auto cancel = pack({{"drift", 0.5}, {"highlightAngle", 0}, {"driftSpeed", 1}, {"loopDuration", 5}}, {40, 20}, 2.5);
  EXPECT_NEAR(cancel.light.x, 180, 1e-9);
  EXPECT_EQ(pack({{"drift", 0}, {"highlightAngle", 200}}, {40, 20}, 1).light.x, 200) << "no drift: the angle itself";
}

TEST(BricksParams, FrameBlocksCarryTheSizesAndTheMoves) {
  namespace fx = qv::fx::bricks;
  const auto b = qv::test::edge_frame_blocks(fx::frame_blocks, fx::key_names, fx::effect_id);
  qv::test::expect_edge_frame(b, b.params,
                              {{"size.x", 40}, {"size.y", 20}, {"src.x", 80}, {"src.y", 40}, {"size.w", 1}});
}

}  // namespace
