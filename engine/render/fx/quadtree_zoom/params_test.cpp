/*
 * Checks the parameter block lane by lane: first the defaults, then limits, codes and switches,
 * then the blocks of a whole frame. Values go through the real packing function at a fixed 40 by
 * 20 output, so an expectation can be worked out by hand.
 */
#include "render/fx/quadtree_zoom/params.h"

#include <gtest/gtest.h>

#include "render/fx/quadtree_zoom/pass.h"
#include "render/node/block_testing.h"
#include "render/node/effect_kit.h"

namespace {

using nlohmann::json;
using qv::fx::quadtree_zoom::key_names;

qv::blocks::QuadtreeZoomParams pack(const json& values, double time_s = 0) {
  return qv::test::still_pack_of(key_names, qv::fx::quadtree_zoom::pack_params, values, {40, 20}, time_s);
}

TEST(QuadtreeZoomParams, KeysAndRenderDefaults) {
  qv::test::expect_key_list(key_names, 61, {{35, "background"}, {60, "zoomScale"}});
  const auto p = pack(qv::test::render_defaults("quadtreeZoom"));
  qv::test::expect_lanes_hold_defaults(p, "quadtreeZoom",
                                       {{"tree0.x", "maxDepth", 4}, {"tree0.z", "threshold", 0.18}, {"tree0.w", "zoomScale", 2},
                                        {"tree1.x", "boxContrast", 1.5}, {"tree1.w", "bgBrightness", 0.35},
                                        {"tree2.w", "minBoxSize", 16}, {"tree3.x", "maxBoxSize", 128}});
  EXPECT_EQ(p.tree0.y, 0);
  EXPECT_EQ(p.bg.w, 1);
  EXPECT_EQ(p.fg.x, 1);
  EXPECT_EQ(p.border.x, 1);
  // Equal to the default box size in tree3.x, since the scale is 1 here.
  EXPECT_EQ(p.hdr.z, 128);
}

TEST(QuadtreeZoomParams, LimitsCodesAndSwitches) {
  EXPECT_EQ(pack({{"maxDepth", 9}}).tree0.x, 5) << "at most four splits";
  EXPECT_EQ(pack({{"maxDepth", 0}}).tree0.x, 1);
  EXPECT_EQ(pack({{"minBoxSize", 1}, {"__pixelScale", 2}}).tree2.w, 4) << "two canvas pixels at scale 2";
  // The raised size of 4 divided by the scale of 2.
  EXPECT_EQ(pack({{"minBoxSize", 1}, {"__pixelScale", 2}}).hdr.w, 2);
  // Raised to the floor of 8 canvas pixels at scale 1.
  EXPECT_EQ(pack({{"maxBoxSize", 3}}).tree3.x, 8);
  EXPECT_EQ(pack({{"zoomScale", 0.5}}).tree0.w, 1) << "raised to 1";
  EXPECT_EQ(pack({{"threshold", 2}}).tree0.z, 0.8);
  EXPECT_EQ(pack({{"transparent", "false"}}).common0.w, 1) << "a non-empty text counts as true";
  EXPECT_EQ(pack({{"backgroundImage", 1}}).tree1.z, 0) << "only true switches the sheet on";
  EXPECT_EQ(pack({{"backgroundImage", true}}).tree1.z, 1);
  EXPECT_EQ(pack({{"transparent", true}}).bg.w, 0) << "transparent without an opacity: 0";
  // A given opacity overrides the 0 that transparent would otherwise supply.
  EXPECT_EQ(pack({{"transparent", true}, {"backgroundOpacity", 0.5}}).bg.w, 0.5);
  struct Row {
    const char* target;
    double code;
  } rows[] = {{"edges", 1}, {"highlights", 2}, {"shadows", 3}, {"midtones", 4}, {"detail", 0}, {"Edges", 0}};
  // The capitalised "Edges" falls to 0 like an unknown word, which pins down the exact matching.
  for (const Row& r : rows) EXPECT_EQ(pack({{"subdivisionTarget", r.target}}).tree0.y, r.code) << r.target;
  EXPECT_EQ(pack({{"colorTheme", "tinted"}}).tree2.y, 2);
  EXPECT_EQ(pack({{"colorTheme", "original"}}).tree2.y, 1);
  EXPECT_EQ(pack({{"colorTheme", "neon"}}).tree2.y, 0);
  // 2.4 / 5 is 0.48 cycles a second, or 2.4 over the 5 second loop; adding 0.5 and taking the
  // floor leaves 2.
  EXPECT_EQ(pack({{"driftSpeed", 2.4}, {"loopDuration", 5}}).tree3.w, 2);
  EXPECT_EQ(pack({{"foreground", "zz"}, {"borderColor", 3}}).fg.y, 1) << "unreadable: white";
}

TEST(QuadtreeZoomParams, FrameBlocksCarryTheSizesAndTheMoves) {
  namespace fx = qv::fx::quadtree_zoom;
  // Goes through frame_blocks instead of pack_params, because the packing leaves common1.z at 0
  // and the expected 1 has to come from its caller.
  const auto b = qv::test::edge_frame_blocks(fx::frame_blocks, fx::key_names, fx::effect_id);
  qv::test::expect_edge_frame(b, b.params, {{"common1.x", 40}, {"common1.y", 20}, {"common1.z", 1}});
}

}  // namespace
