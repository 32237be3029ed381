/*
 * Checks how named values turn into the blockify block. The `pack` helper sends JSON through
 * `pack_params` and the tests read single lanes of the result. The later tests need no packing:
 * one checks which program a source size and a pixel scale choose, the other that the blocks of a
 * whole frame carry both sizes and the edge flag.
 */
#include "render/fx/blockify/params.h"

#include <gtest/gtest.h>

#include "render/fx/blockify/pass.h"
#include "render/node/block_testing.h"
#include "render/node/effect_kit.h"

namespace {

using nlohmann::json;
using qv::fx::blockify::key_names;

// The default source has the output's size, so `src.x` stays 0 unless a test passes another size.
qv::blocks::BlockifyParams pack(const json& values, qv::Size source = {40, 20}, double time_s = 0) {
  return qv::test::pack_of(key_names, qv::fx::blockify::pack_params, values, source, time_s);
}

TEST(BlockifyParams, KeysAndRenderDefaults) {
  qv::test::expect_key_list(key_names, 50, {{35, "background"}, {49, "preserveColor"}});
  const auto p = pack(qv::test::render_defaults("blockify"));
  qv::test::expect_lanes_hold_defaults(
      p, "blockify", {{"grid.x", "blockSize", 9}, {"grid.y", "borderWidth", 0.6}, {"style.x", "preserveColor", 1}});
  EXPECT_EQ(p.style.y, 2) << "multi";
  EXPECT_EQ(p.bg.w, 1);
  EXPECT_EQ(p.beat.y, 1);
  EXPECT_EQ(p.hdr.z, 1);
  EXPECT_EQ(p.src.x, 0) << "same size: no picture lane";
}

TEST(BlockifyParams, BlocksInWholeCanvasPixels) {
  // At scale 2 a block is a whole number of canvas pixels times the scale: 17 / 2 = 8.5 goes to 9,
  // giving 18, and 2 / 2 = 1 is lifted to 3, giving 6.
  struct Row {
    json values;
    double block;
    const char* why;
  } rows[] = {
      {{{"blockSize", 1}}, 3, "at least three pixels"},
      {{{"blockSize", 9.4}}, 9, "whole pixels"},
      {{{"blockSize", 17}, {"__pixelScale", 2}}, 18, "whole canvas pixels at scale 2"},
      {{{"blockSize", 2}, {"__pixelScale", 2}}, 6, "three canvas pixels at scale 2"},
      {{{"blockSize", "x"}}, 9, "unreadable"},
  };
  for (const Row& r : rows) EXPECT_EQ(pack(r.values).grid.x, r.block) << r.why;
  // The picture is half as wide as the output, so the 18-pixel block covers 18 x 20 / 40 = 9 of
  // its pixels.
  const auto canvas = pack({{"blockSize", 18}, {"__pixelScale", 2}}, {20, 10});
  EXPECT_EQ(canvas.src.x, 20);
  EXPECT_EQ(canvas.src.z, 9) << "the block in picture pixels";
  EXPECT_EQ(pack({{"borderWidth", -1}}).grid.y, 0);
  EXPECT_EQ(pack({{"driftSpeed", 2.4}}).beat.y, 2) << "beats twice per loop";
  EXPECT_EQ(pack({{"driftSpeed", 0}}).beat.y, 1) << "once";
  EXPECT_EQ(pack({{"preserveColor", false}, {"colorMode", "original"}}).style.y, 1);
  EXPECT_EQ(pack({{"preserveColor", false}}).style.x, 0);
  EXPECT_EQ(pack({{"foreground", 4}}).fg.x, 1) << "unreadable ink: white";
}

TEST(BlockifyParams, VariantsByPictureAndScale) {
  using qv::fx::blockify::variant_for;
  // The last two scales lie on either side of the strict limit: 0.9999999701976776 is exactly 1 -
  // 2^-25 and is not fine, while 0.99999997 is just below it and is.
  struct Row {
    qv::Size source;
    double scale;
    bool canvas, fine;
  } rows[] = {
      {{40, 20}, 1, false, false}, {{20, 10}, 2, true, false},        {{40, 20}, 0.5, false, true},
      {{80, 40}, 0.5, true, true}, {{40, 20}, 0.99999997, false, true}, {{40, 20}, 0.9999999701976776, false, false},
  };
  for (const Row& r : rows) {
    const auto v = variant_for(r.source, {40, 20}, r.scale);
    EXPECT_EQ(v.canvas, r.canvas) << r.scale;
    EXPECT_EQ(v.fine, r.fine) << r.scale;
  }
}

TEST(BlockifyParams, FrameBlocksCarryTheSizesAndTheMoves) {
  namespace fx = qv::fx::blockify;
  // `pack_params` leaves `hdr.y` at 0, so the 1 expected below must come from `frame_blocks`.
  const auto b = qv::test::edge_frame_blocks(fx::frame_blocks, fx::key_names, fx::effect_id);
  qv::test::expect_edge_frame(b, b.params,
                              {{"resolution.x", 40}, {"resolution.y", 20}, {"src.x", 80}, {"src.y", 40}, {"hdr.y", 1}});
}

}  // namespace
