/*
 * Checks how key values become shader lanes, mostly on the CPU alone. The earlier tests send small
 * JSON objects through pack_params and compare single lanes with numbers worked out by hand. The
 * last one goes through frame_blocks instead, which also fills the lane that packing leaves at 0.
 */
#include "render/fx/block_mosaic/params.h"

#include <gtest/gtest.h>

#include "render/fx/block_mosaic/pass.h"
#include "render/node/block_testing.h"
#include "render/node/effect_kit.h"

namespace {

using nlohmann::json;
using qv::fx::block_mosaic::key_names;

// The default picture size stands for a picture as large as the output, so src.z stays in output
// pixels. Pass another size to reach the canvas path.
qv::blocks::BlockMosaicParams pack(const json& values, qv::Size picture = {40, 20}, double time_s = 0) {
  return qv::test::pack_of(key_names, qv::fx::block_mosaic::pack_params, values, picture, time_s);
}

// Shader code and stored values depend on the key order, so the list is pinned by its length and
// two positions as well as by the defaults.
TEST(BlockMosaicParams, KeysAndRenderDefaults) {
  qv::test::expect_key_list(key_names, 61, {{35, "accent1"}, {60, "transparent"}});
  const auto p = pack(qv::test::render_defaults("blockMosaic"));
  qv::test::expect_lanes_hold_defaults(p, "blockMosaic",
                                       {{"grid.x", "blockSize", 26}, {"grid.y", "subdivide", 1}, {"grid.z", "detailThreshold", 0.22},
                                        {"grid.w", "paperThreshold", 0.74}, {"color.x", "accentAmount", 0.18}, {"color.w", "seed", 7},
                                        {"streak.y", "streakWidth", 4}});
  EXPECT_DOUBLE_EQ(p.inkColor.x, qv::test::linear_of_byte(0x1a));
  EXPECT_DOUBLE_EQ(p.accent1.y, qv::test::linear_of_byte(0x47));
  EXPECT_EQ(p.hdr.y, 2) << "the loop bound";
  EXPECT_EQ(p.src.z, 26) << "same-size picture: the block itself";
  EXPECT_EQ(p.anim.z, 1) << "0.2 cycles a second over 5 s";
  EXPECT_EQ(p.anim.w, p.anim.z);
}

// Covers the ways a colour can fail to parse: a plain word, a number, null, too few digits, an
// array and digits that are not hex. In each case the key's default text must be decoded to linear
// light with alpha 1.
TEST(BlockMosaicParams, UnreadableColoursDecodeTheirDefaultText) {
  const auto p = pack({{"inkColor", "ink"}, {"accent1", 3}, {"accent2", nullptr}, {"accent3", "#12"},
                       {"paperColor", json::array()}, {"streakColor", "#zzzzzz"}});
  struct Row {
    qv::blocks::V4 got;
    int r, g, b;
    const char* why;
  } rows[] = {
      {p.inkColor, 0x1a, 0x1a, 0x1a, "ink: #1a1a1a in linear light, not 0.1"},
      {p.accent1, 0xe8, 0x47, 0x2b, "accent 1"},
      {p.accent2, 0x4f, 0x7f, 0xc4, "accent 2"},
      {p.accent3, 0xf2, 0xc0, 0x37, "accent 3"},
      {p.paperColor, 0xef, 0xe9, 0xdc, "paper"},
      {p.streakColor, 0x3f, 0x9a, 0x52, "streak"},
  };
  for (const Row& r : rows) {
    EXPECT_DOUBLE_EQ(r.got.x, qv::test::linear_of_byte(r.r)) << r.why;
    EXPECT_DOUBLE_EQ(r.got.y, qv::test::linear_of_byte(r.g)) << r.why;
    EXPECT_DOUBLE_EQ(r.got.z, qv::test::linear_of_byte(r.b)) << r.why;
    EXPECT_EQ(r.got.w, 1) << r.why;
  }
  // Byte 0x1a is 26 / 255, about 0.102 as stored, but about 0.0103 in linear light. The bound
  // catches a decode that skips the linear step.
  EXPECT_LT(p.inkColor.x, 0.011) << "about ten times darker than the old 0.1";
}

// The rows omit most keys, so they also pin the fallbacks 26 and 4. With pixel scale 2 the floor
// is 2 * 2 = 4 output pixels, which lifts a block of 1 to 4.
TEST(BlockMosaicParams, SwitchesSizesAndCycles) {
  struct Row {
    json values;
    double subdivide, block, streak_width;
    const char* why;
  } rows[] = {
      {json::object(), 1, 26, 4, "a missing subdivide subdivides"},
      {{{"subdivide", false}}, 0, 26, 4, "only the boolean false turns it off"},
      {{{"subdivide", 0}}, 1, 26, 4, "0 still subdivides"},
      {{{"subdivide", "false"}}, 1, 26, 4, "a text still subdivides"},
      {{{"subdivide", nullptr}}, 1, 26, 4, "null still subdivides"},
      {{{"blockSize", 1}, {"streakWidth", 0.5}}, 1, 2, 2, "at least two canvas pixels"},
      {{{"blockSize", 1}, {"__pixelScale", 2}}, 1, 4, 4, "two canvas pixels at scale 2"},
      {{{"blockSize", "x"}, {"streakWidth", "y"}}, 1, 26, 4, "unreadable sizes"},
  };
  for (const Row& r : rows) {
    const auto p = pack(r.values);
    EXPECT_EQ(p.grid.y, r.subdivide) << r.why;
    EXPECT_EQ(p.grid.x, r.block) << r.why;
    EXPECT_EQ(p.streak.y, r.streak_width) << r.why;
  }
  EXPECT_EQ(pack({{"blockSize", 20}, {"__pixelScale", 2}}, {20, 10}).src.z, 10) << "canvas: block / scale";
  EXPECT_EQ(pack({{"transparent", "no"}}).size.w, 1) << "a non-empty text is truthy";
  EXPECT_EQ(pack({{"drift", 4}}).anim.x, 1.5);
  EXPECT_EQ(pack({{"driftSpeed", 2.4}, {"loopDuration", 5}}).anim.z, 2) << "2.4 / 5 x 5 s";
  // 0.05 / 5 * 5 s is 0.05 cycles, which rounds to 0 and is then raised to 1.
  EXPECT_EQ(pack({{"driftSpeed", 0}, {"loopDuration", 5}}).anim.z, 1) << "floored at 0.05, at least one";
  // Three seconds into a four-second loop is a progress of 0.75.
  EXPECT_DOUBLE_EQ(pack({{"loopDuration", 4}}, {40, 20}, 3).size.z, 0.75);
  EXPECT_EQ(pack({{"emissiveGain", -1}}).hdr.x, 0);
  EXPECT_EQ(pack({{"sourceColor", 3}}).tone.w, 1);
}

// The picture is twice the output here, so swapped size arguments would show. streak.w must be 1,
// a value pack_params alone never writes.
TEST(BlockMosaicParams, FrameBlocksCarryTheSizesAndTheMoves) {
  namespace fx = qv::fx::block_mosaic;
  const auto b = qv::test::edge_frame_blocks(fx::frame_blocks, fx::key_names, fx::effect_id);
  qv::test::expect_edge_frame(b, b.params,
                              {{"size.x", 40}, {"size.y", 20}, {"src.x", 80}, {"src.y", 40}, {"streak.w", 1}});
}

}  // namespace
