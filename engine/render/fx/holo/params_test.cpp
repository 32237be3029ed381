/*
 * Feeds JSON value sets through the packer and compares single block fields with numbers worked
 * out by hand. `defaults` lays overrides over the effect's render defaults and `pack` turns the
 * result into a block, so a case names just the values it changes. The last cases call the size
 * and block helpers of pass.h, which build on the same packer and count limits.
 */
#include "render/fx/holo/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/fx/holo/pass.h"
#include "render/js/js.h"
#include "render/node/block_testing.h"
#include "render/node/effect_kit.h"

namespace {

using nlohmann::json;
using qv::fx::holo::key_names;

// Time comes before the loop flag here but after it in pack_holo_params; bool and double convert
// to each other silently, so a swapped pair would still compile.
qv::blocks::HoloParams pack(const json& values, uint32_t w = 1920, uint32_t h = 1080, double time = 0,
                            bool doc_loop = false, double doc_loop_s = 0, double scale = 1) {
  return qv::fx::holo::pack_holo_params(qv::test::params_of(key_names, values), w, h, doc_loop, time, doc_loop_s,
                                        scale);
}
json defaults(const json& over = json::object()) { return qv::test::render_defaults("holo", over); }

TEST(HoloParams, KeysAndRenderDefaults) {
  qv::test::expect_key_list(key_names, 85, {{35, "ambient"}, {84, "zoom"}});
  const auto p = pack(defaults(), 1920, 1080, 0, false, 0, 1.5);
  EXPECT_DOUBLE_EQ(p.core.x, 1.4 * 1080 / 800) << "mote size follows the frame height";
  EXPECT_EQ(p.pan.w, 400000);
  EXPECT_EQ(p.palMid.x, 0.52) << "engineer";
  EXPECT_EQ(p.focus.w, 0) << "dim source off";
  EXPECT_EQ(p.alpha.x, 0) << "opaque";
  EXPECT_EQ(p.hdr.x, 1);
  EXPECT_EQ(p.hdr.y, 1.5);
  EXPECT_EQ(p.source.z, 2);
  EXPECT_EQ(p.source.w, 2);
  EXPECT_EQ(p.pan.z, 1);
  EXPECT_EQ(p.sweep.w, 2) << "exposure";
  EXPECT_EQ(p.finish.x, 0);
}

TEST(HoloParams, FallbacksAndClamps) {
  const auto missing_size = pack(defaults({{"size", "x"}}));
  EXPECT_DOUBLE_EQ(missing_size.core.x, 0.1 * 1080 / 800) << "size unreadable: 0.1, not the default";
  // Read as script numbers, this text, array and object are all NaN, so each lands on the lower
  // bound of -2 and not on 0, the middle of the range.
  const auto text = pack(defaults({{"panX", "left"}, {"panY", json::array({1, 2})}, {"orbit", json::object()}}));
  EXPECT_EQ(text.pan.x, -2);
  EXPECT_EQ(text.pan.y, -2);
  EXPECT_EQ(text.alpha.z, -2);
  EXPECT_EQ(pack(defaults({{"count", "many"}})).pan.w, 1000) << "unreadable count: the least";
  EXPECT_EQ(pack(defaults({{"count", nullptr}})).pan.w, 400000) << "null count: the default";
  EXPECT_EQ(pack(defaults({{"count", 1e9}})).pan.w, 2800000);
  EXPECT_EQ(pack(defaults({{"count", 12.5}})).pan.w, 1000);
  EXPECT_EQ(pack(defaults({{"count", "  4000.5 "}})).pan.w, 4001) << "trimmed, rounded half up";
  EXPECT_EQ(pack(defaults({{"bandFreq", 1e6}, {"gamma", -1}})).tone.y, 2400);
  EXPECT_EQ(pack(defaults({{"gamma", -1}})).tone.x, 0.05);
  EXPECT_EQ(pack(defaults({{"gamma", nullptr}})).tone.x, 0.05) << "null reads 0, clamped";
  // Three outcomes of one field: null reads 0, text that is no number gives the neutral 1, and a
  // negative gain stops at 0.
  EXPECT_EQ(pack(defaults({{"emissiveGain", nullptr}})).hdr.x, 0);
  EXPECT_EQ(pack(defaults({{"emissiveGain", "glow"}})).hdr.x, 1);
  EXPECT_EQ(pack(defaults({{"emissiveGain", -3}})).hdr.x, 0);
  EXPECT_EQ(pack(defaults({{"backgroundOpacity", "x"}})).alpha.y, 0);
  EXPECT_EQ(pack(defaults({{"backgroundOpacity", 7}})).alpha.y, 1);
  EXPECT_EQ(pack(defaults({{"transparent", "no"}})).alpha.x, 1) << "a non-empty text is true";
  EXPECT_EQ(pack(defaults({{"transparent", 0}})).alpha.x, 0);
  // No render defaults are laid under this one, so the packer has to cope with absent keys too;
  // the infinite scale is masked to 0.
  EXPECT_EQ(pack({}, 1920, 1080, 0, false, 0, std::numeric_limits<double>::infinity()).hdr.y, 0);
}

TEST(HoloParams, PalettesAndBackgroundMode) {
  EXPECT_EQ(pack(defaults({{"palette", "amber"}})).palShadow.x, 0.26);
  EXPECT_EQ(pack(defaults({{"palette", "orrery"}})).haze.y, 0.03);
  EXPECT_EQ(pack(defaults({{"palette", "ice"}})).palHigh.x, 0.88);
  EXPECT_EQ(pack(defaults({{"palette", " Ice"}})).palHigh.x, 0.92) << "other spellings: engineer";
  EXPECT_EQ(pack(defaults({{"bgMode", "dim"}})).focus.w, 1);
  EXPECT_EQ(pack(defaults({{"bgMode", "Dim"}})).focus.w, 0);
}

TEST(HoloParams, AssemblyAndLoopPhase) {
  // The time-driven cases rest on these defaults leaving autoForm and animate on and setting no
  // loop; otherwise the value at time 0 would not be 0.
  const json flying = defaults();
  EXPECT_EQ(pack(flying, 40, 20, 0).output.w, 0) << "fully scattered at the start";
  EXPECT_DOUBLE_EQ(pack(flying, 40, 20, 1.1).output.w, 0.875);
  EXPECT_EQ(pack(flying, 40, 20, 2.2).output.w, 1);
  EXPECT_EQ(pack(flying, 40, 20, 9).output.w, 1);
  EXPECT_EQ(pack(flying, 40, 20, std::nan("")).output.w, 0);
  EXPECT_EQ(pack(flying, 40, 20, 0, true, 4).output.w, 1) << "a document loop plays assembled";
  EXPECT_EQ(pack(flying, 40, 20, 0, true, 0).output.w, 0) << "a document loop of no length does not count";
  EXPECT_EQ(pack(defaults({{"loopDuration", 3}}), 40, 20, 0).output.w, 1);
  EXPECT_EQ(pack(defaults({{"motionLoop", "2"}}), 40, 20, 0).output.w, 1);
  // With autoForm off, time and loops no longer matter and `form` is taken as given; in the next
  // case a form of 7 is clamped to 1.
  EXPECT_EQ(pack(defaults({{"autoForm", false}, {"form", 0.3}}), 40, 20, 0).output.w, 0.3);
  EXPECT_EQ(pack(defaults({{"animate", false}, {"form", 7}}), 40, 20, 0).output.w, 1);
  EXPECT_EQ(pack(defaults({{"autoForm", 0}}), 40, 20, 0).output.w, 0) << "only the literal false turns it off";

  // One second into a loop of four is a phase of 0.25; the length itself travels in palShadow.w.
  const auto looped = pack(defaults({{"loopDuration", 4}}), 40, 20, 1);
  EXPECT_DOUBLE_EQ(looped.output.z, 0.25);
  EXPECT_EQ(looped.palShadow.w, 4);
  EXPECT_EQ(pack(defaults({{"loopDuration", 4}, {"animate", false}}), 40, 20, 1).output.z, 0);
}

TEST(HoloParams, FrameSizeTerms) {
  // A width of 0 makes the aspect 0 and the fit 0 / 0, masked to 0, while source.w is a constant
  // and stays 2.
  const auto zero = pack(defaults(), 0, 20);
  EXPECT_EQ(zero.source.z, 0);
  EXPECT_EQ(zero.pan.z, 0);
  EXPECT_EQ(zero.source.w, 2);
  const auto tall = pack(defaults(), 3, 2000);
  EXPECT_EQ(tall.source.z, 2);
  EXPECT_EQ(tall.pan.z, 1);
}

TEST(HoloParams, FourKFramesStayInBounds) {
  // The most motes fit one draw, and the analysis of a 4K source is small.
  const auto p = pack(defaults({{"count", 1e12}}), 3840, 2160);
  EXPECT_EQ(p.pan.w, 2800000);
  // Six indices a mote: 2800000 * 6 = 16800000, which fits a 32-bit index count.
  EXPECT_LE(p.pan.w * 6, 4294967295.0);
  const qv::Size fine = qv::fx::holo::analysis_size({3840, 2160}, 4);
  const qv::Size deep = qv::fx::holo::analysis_size({3840, 2160}, 16);
  // 3840 / 4 = 960 and 2160 / 16 = 135; for a side of 1, 1 / 16 truncates to 0 and is raised to 1.
  EXPECT_EQ(fine.width, 960u);
  EXPECT_EQ(deep.height, 135u);
  EXPECT_EQ(qv::fx::holo::analysis_size({1, 1}, 16).width, 1u) << "a 1 x 1 source keeps 1 x 1 targets";
}

TEST(HoloParams, AnalysisBlockOfAnotherSizedSource) {
  const json values = defaults({{"__pixelScale", 2}, {"lookFrameWidth", 600}});
  const qv::params::Params p = qv::test::params_of(key_names, values);
  // Equal sizes make frame_blocks copy the output block, so the analysis carries the same scale of
  // 2.
  const auto same = qv::fx::holo::frame_blocks(p, {40, 20}, {40, 20}, {}, 0, {});
  EXPECT_EQ(same.analysis.output.x, 40);
  EXPECT_EQ(same.analysis.hdr.y, 2) << "one block serves both";
  // Different sizes give the analysis a block of its own, packed for the source. Its scale comes
  // from the source width, 1200 against a look frame width of 600, while the output block keeps
  // the scale read by js::pixel_scale, so the two equal values are reached by separate routes.
  const auto other = qv::fx::holo::frame_blocks(p, {1200, 600}, {40, 20}, {}, 0, {});
  EXPECT_EQ(other.analysis.output.x, 1200);
  EXPECT_EQ(other.analysis.source.y, 600);
  EXPECT_EQ(other.analysis.hdr.y, 2) << "the canvas scale of the source width";
  EXPECT_EQ(other.output.hdr.y, 2);
  const auto plain = qv::fx::holo::frame_blocks(qv::test::params_of(key_names, defaults()), {1200, 600}, {40, 20},
                                                {}, 0, {});
  EXPECT_EQ(plain.analysis.hdr.y, 1) << "no look frame width";
  EXPECT_EQ(plain.count, 400000);
}

}  // namespace
