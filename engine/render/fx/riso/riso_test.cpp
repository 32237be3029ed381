/*
 * Draws riso frames on a real GPU and holds them to two references: the CPU model in riso_model.h,
 * within a tolerance, and frames from a fresh node, value for value. A table-driven test lists its
 * cases as changes to the effect's defaults, and the fixture's check method turns each case into a
 * GPU frame and a model frame from the same source pixels, parameters, time and moves block. The
 * later tests keep one node alive over many frames, so their order of calls matters: they look for
 * state carried over from larger, dropped, incomplete or failed frames.
 */
#include "render/fx/riso/riso.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "render/defaults/defaults.h"
#include "render/fx/riso/params.h"
#include "render/fx/riso/riso_model.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/registry.h"
#include "render/shared/motion/packing.h"

namespace {

using nlohmann::json;
using qv::fx::riso::model::Rgba;
using qv::test::half;
using qv::test::moves_block;

// Shared by source and output unless a case says otherwise. Its 576 pixels set the scale of the
// share limits further down, where an eighth is 72.
constexpr qv::Size size{24, 24};

// Warm, cool and grey patches over a luminance ramp, a brighter-than-white
// row, then a half-covered row and an uncovered one; values exact in
// binary16.
std::vector<Rgba> source_pixels(qv::Size s) {
  // Both ramps divide by the side less one, so they reach exactly 0 and 1 at the borders; a
  // picture one pixel wide or high would divide by zero.
  return qv::test::picture(s, [&](uint32_t x, uint32_t y) -> Rgba {
    const float t = static_cast<float>(x) / static_cast<float>(s.width - 1);
    const float u = static_cast<float>(y) / static_cast<float>(s.height - 1);
    float r = t, g = 0.5f * (t + u), b = 1 - t;
    // At height 24 the grey bands are rows 0-2, 8-10 and 16-18. The bright row is assigned after
    // them and so wins where they meet: at height 12 it is row 8, which 8 % 8 = 0 would otherwise
    // make grey.
    if (y % 8 < 3) r = g = b = u;
    if (y == s.height - 4) r = g = b = 1.25f;
    // At height 24, row 22 is half covered and row 23 has alpha 0.02. The colours are not scaled
    // by this alpha, so they stay as strong as in the opaque rows.
    const float a = y == s.height - 2 ? 0.5f : y == s.height - 1 ? 0.02f : 1.0f;
    return {r, g, b, a};
  });
}

// Built on the first call and kept for the whole run, so the reference stays valid. The same
// object is the base of the cases and the defaults argument of plan_frame, which keeps the two
// from drifting apart.
const json& riso_defaults() {
  static const json d = *qv::defaults("riso");
  return d;
}
json with(const json& over) { return qv::js::merge(riso_defaults(), over); }
// Merges twice, with the caller's values last, so an entry in over takes precedence over the
// stipple setting as well as over the defaults.
json stipple_with(const json& over) { return qv::js::merge(with({{"ditherMode", "stipple"}}), over); }

// A shift move listed in the step, and its prepared block.
const json shift_list = json::array({{{"area", "whole"}, {"field", "sonar"}, {"sig", "mix"}, {"mark", "shift"}}});

// The tables fill this by position, so the order of the fields is part of their meaning. A case
// that sets its sizes must also write out the time and an empty moves entry, as the canvas cases
// do with 0, {}.
struct Case {
  const char* why;
  json values;
  double time_s = 0;
  // Has to be set whenever values lists moves: a listed move without its block makes the step
  // fail, as FramesAndFailures checks.
  std::optional<std::array<float, 68>> moves;
  qv::Size source = size;
  qv::Size output = size;
};

// Supplies the GPU context for the tests below; EveryFrameOfARunIsAFirstFrame makes a separate one
// for itself.
class RisoNode : public qv::test::GpuTest {
 protected:
  qv::Target upload(qv::Size s) {
    auto up = qv::test::upload_half(gpu(), s, source_pixels(s), "test.riso.source");
    EXPECT_TRUE(up.ok()) << up.message();
    return *up;
  }

  // GPU pixels against the CPU model, a fresh node per case so that its
  // cell maps are exactly the case's grids. Tolerance: 3e-3 absolute plus
  // 3e-3 of the value (binary16 output keeps 11 significant bits; the
  // platform pow, sin, sqrt and smoothstep may differ in the last float
  // bits); pixels on a decision edge are skipped and counted.
  void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      // Names the case in any failure message. A failed ASSERT returns from check, so the cases
      // after it in the list do not run, while a failed EXPECT lets the loop go on.
      SCOPED_TRACE(c.why);
      auto node = qv::node(gpu(), "riso");
      ASSERT_TRUE(node);
      const qv::Target source = upload(c.source);
      qv::StepClock clock;
      // The same clock goes to the node here and to moves_block below, so both sides work from one
      // set of moves.
      clock.moves = c.moves;
      auto got = qv::test::apply_node(gpu(), *node, source, c.output, c.values, c.time_s, clock);
      ASSERT_TRUE(got.ok()) << got.message();

      // From here on the model's inputs are prepared. The model takes its plan and motion ready
      // made from the qv::fx::riso and qv::motion functions, so what it recomputes independently
      // is the pixels, not the planning.
      const qv::params::Params p = qv::params::Params::from_json(qv::fx::riso::key_names, c.values);
      auto moves = qv::motion::moves_block(p, clock, "riso");
      ASSERT_TRUE(moves.ok());
      // The time must be the one given to apply_node, and it is used again for the field block
      // below; a mismatch would compare two different moments of an animated case.
      const auto loop = qv::motion::loop_clock(p, false, c.time_s, 0);
      const auto plan = qv::fx::riso::plan_frame(p, riso_defaults(), c.source, c.output, loop, moves->head.z);
      qv::fx::riso::Motion motion{*moves, qv::motion::field_motion_block(p, false, c.time_s, 0)};
      auto want = qv::fx::riso::model::draw({source_pixels(c.source), c.source}, c.output, plan, motion);
      // An empty result means the model has no answer for these settings. It fails the test, so a
      // new case cannot pass without having been compared.
      ASSERT_TRUE(want.has_value()) << "the model covers this case";
      // The allowance grows with the value: about 0.0045 at 0.5 and 0.00675 at 1.25.
      const auto match = qv::test::expect_pixels_near(*got, *want, c.output.width, 3e-3f, 3e-3f);
      // Guards against an empty success, since a model that marked everything fragile would have
      // nothing compared. With 576 output pixels at most 71 may be fragile.
      EXPECT_LT(match.fragile, want->size() / 8) << "most pixels are compared";
    }
  }
};

// The node reports that it does not read sound even though it takes sound moves: those reach it as
// a block already prepared in the StepClock.
TEST_F(RisoNode, RegistryAnswersRisoWithTheNode) {
  auto node = qv::node(gpu(), "riso");
  ASSERT_TRUE(node);
  qv::test::expect_node_is(*node, "riso", 64);
  EXPECT_FALSE(node->reads_sound());
}

// Cases without a trailing number run at time 0; the print run gives 1.7 so that its animation is
// away from the start. The unreadable values mix strings, nulls and a zero gamma, and pass when
// the node and the parameters handed to the model settle on the same substitutes.
TEST_F(RisoNode, HalftonePixelsMatchTheCpuModel) {
  check({
      {"render defaults", with({})},
      {"house look", with({{"lookFrameWidth", 1200}})},
      {"Fluoro Pop", with({{"dotSpacing", 4.5}, {"ink1Color", "#ff5da2"}, {"ink2Color", "#0078bf"},
                           {"paperColor", "#f4efe2"}, {"bleed", 0.5}, {"paperTexture", 0.7}, {"contrast", 8}})},
      {"Blacklight Press",
       with({{"dotSpacing", 5}, {"ink1Color", "#ff4fd8"}, {"ink2Color", "#4ef2b8"}, {"paperColor", "#0e0a14"},
             {"bleed", 1.1}, {"driftX", 1.5}, {"driftY", 2}, {"paperTexture", 0.2}, {"inkOverlapMode", "opaque"},
             {"invert", true}, {"contrast", 15}, {"gamma", 1.15}})},
      {"Process Duo", with({{"dotSpacing", 3.5}, {"ink1Color", "#00a9c6"}, {"ink2Color", "#ffc61e"},
                            {"paperColor", "#f7f4ea"}, {"ink1Angle", 7.5}, {"ink2Angle", 67.5}, {"bleed", 0.35},
                            {"driftX", 1}, {"driftY", 1}, {"paperTexture", 0.5}, {"separationMode", "rgb"},
                            {"contrast", 4}})},
      {"Sunset Teal", with({{"ink1Color", "#ff6c2f"}, {"ink2Color", "#009da5"}, {"paperColor", "#f2ecdc"},
                            {"bleed", 0.45}, {"driftY", 2}, {"contrast", 10}})},
      {"Federal Blue", with({{"dotSpacing", 3}, {"ink1Color", "#3d5588"}, {"ink2Color", "#3d5588"},
                             {"paperColor", "#f4f0e4"}, {"bleed", 0.3}, {"driftX", 0}, {"driftY", 0},
                             {"paperTexture", 0.8}, {"separationMode", "duotone"}, {"contrast", 6}})},
      {"hard dots without bleed, gain 3", with({{"bleed", 0}, {"emissiveGain", 3}})},
      {"transparent paper keeps the source's matte", with({{"backgroundOpacity", 0}})},
      {"unreadable values take their fallbacks",
       with({{"dotSpacing", "wide"}, {"bleed", nullptr}, {"ink1Color", nullptr}, {"gamma", 0},
             {"inkOverlapMode", nullptr}, {"paperTexture", "x"}})},
      {"pixel scale 2 at one size", with({{"__pixelScale", 2}, {"dotSpacing", 8}})},
      {"pixel scale 0.5: 2 x 2 looks", with({{"__pixelScale", 0.5}})},
      {"print run: specks and swelling ink", with({{"animate", true}, {"animAmount", 1.2}}), 1.7},
      {"target: highlights, soft", with({{"maskMode", "highlights"}, {"maskThreshold", 0.4}, {"maskSoftness", 0.1}})},
      {"target: edges, inverted", with({{"maskMode", "edges"}, {"maskInvert", true}})},
      {"target: details on transparent paper", with({{"maskMode", "details"}, {"backgroundOpacity", 0}})},
      {"target: subject against the background", with({{"maskMode", "subject"}, {"background", "#808080"}})},
  });
}

// Grain Touch spells out its dither mode because it is a complete look built on the plain
// defaults; the others get the mode from stipple_with.
TEST_F(RisoNode, StipplePixelsMatchTheCpuModel) {
  check({
      {"Grain Touch", with({{"ditherMode", "stipple"}, {"separationMode", "duotone"}, {"splitThreshold", 0.55},
                            {"ink1Color", "#1a1512"}, {"ink2Color", "#1a1512"}, {"paperColor", "#ece4d0"},
                            {"bleed", 0}, {"driftX", 1}, {"driftY", 1}, {"paperTexture", 1}, {"contrast", 12}})},
      {"stipple, soft grain", stipple_with({})},
      {"stipple, opaque, inverted, toned",
       stipple_with({{"inkOverlapMode", "opaque"}, {"invert", true}, {"brightness", 10}, {"gamma", 1.4}})},
      {"stipple on transparent paper", stipple_with({{"backgroundOpacity", 0}})},
      {"stipple with specks", stipple_with({{"animate", true}, {"animSpeed", 2}}), 0.8},
      {"stipple, colourful target", stipple_with({{"maskMode", "colorful"}, {"maskThreshold", 0.3}})},
  });
}

// Source and output differ here: a 12 x 12 picture is drawn into 24 x 24, and a pixel scale of 2
// matches that ratio. The cases in the other tables keep the two sizes equal.
TEST_F(RisoNode, CanvasPixelsMatchTheCpuModel) {
  const qv::Size canvas{12, 12};
  check({
      {"halftone raster at twice the canvas", with({{"__pixelScale", 2}, {"dotSpacing", 8}, {"driftX", 4}}), 0, {},
       canvas, {24, 24}},
      {"stipple raster at twice the canvas", stipple_with({{"__pixelScale", 2}, {"driftY", 2}}), 0, {}, canvas,
       {24, 24}},
      {"specks on the canvas", with({{"__pixelScale", 2}, {"animate", true}, {"dotSpacing", 8}}), 1.1, {}, canvas,
       {24, 24}},
  });
}

// Each case has a time above 0, so a field that wrongly ignored the clock on one side would show
// as a difference. The tone pump case sets no field mode, which separates the pump from the
// fields.
TEST_F(RisoNode, FieldPixelsMatchTheCpuModel) {
  check({
      {"halftone, ripple modulating the ink",
       with({{"fieldMode", "ripple"}, {"fieldBlend", "modulate"}, {"fieldDrive", 0.7}, {"fieldScale", 2.4},
             {"fieldSpeed", 0.5}, {"fieldGap", 0.55}, {"fieldGapStyle", "fade"}}),
       0.6},
      {"halftone, flow with a shrinking gap",
       with({{"fieldMode", "flow"}, {"fieldBlend", "modulate"}, {"fieldDrive", 0.7}, {"fieldScale", 2},
             {"fieldGap", 0.3}, {"fieldGapStyle", "both"}}),
       1.2},
      {"stipple, contour offset", stipple_with({{"fieldMode", "contour"}, {"fieldDrive", 0.7}, {"fieldScale", 4}}),
       0.3},
      {"tone pump alone", with({{"tonePump", 0.9}}), 0.4},
      {"halftone, spiral offset", with({{"fieldMode", "spiral"}, {"fieldDrive", 0.6}, {"fieldScale", 3}}), 0.8},
      {"stipple, chladni replacing the tone",
       stipple_with({{"fieldMode", "chladni"}, {"fieldBlend", "replace"}, {"fieldScale", 4}}), 1.3},
      {"halftone, moire modulating", with({{"fieldMode", "moire"}, {"fieldBlend", "modulate"}, {"fieldScale", 2}}),
       0.9},
      {"halftone, interference", with({{"fieldMode", "interference"}, {"fieldDrive", 0.5}, {"fieldScale", 5}}), 2.1},
      {"halftone, warp modulating with a fading gap",
       with({{"fieldMode", "warp"}, {"fieldBlend", "modulate"}, {"fieldDrive", 0.7}, {"fieldScale", 2.5},
             {"fieldGap", 0.35}, {"fieldGapStyle", "fade"}}),
       0.7},
      {"stipple, warp replacing the tone", stipple_with({{"fieldMode", "warp"}, {"fieldBlend", "replace"}}), 1.9},
  });
}

// Time is 0 throughout, leaving the block as the source of the displacement. Each case needs both
// halves, the list in values and the block beside it. The sum 10000 + 300 * 1024 + 800 is 318000,
// below 2^24, so a float holds it exactly.
TEST_F(RisoNode, SoundMovePixelsMatchTheCpuModel) {
  check({
      {"halftone dots pushed by sonar", with({{"moves", shift_list}}), 0,
       moves_block({1, 1, 0, 0}, {{7, 2, 3, 0.9f}, {0.3f, 0, 0, 0}})},
      {"halftone dots pushed by ripple hits, edge features", with({{"moves", shift_list}}), 0,
       moves_block({1, 0.8f, 1, 0}, {{6, 1, 3, 1}, {0.2f, 0.4f, 10000 + 300 * 1024 + 800, 3}})},
      {"stipple points pushed by drops", stipple_with({{"moves", shift_list}}), 0,
       moves_block({1, 1, 0, 0}, {{7, 5, 3, 1}, {0.1f, 0.2f, 0.5f, 1.1f}})},
      {"stipple points pushed by a spiral", stipple_with({{"moves", shift_list}}), 0,
       moves_block({1, 1, 0, 0}, {{7, 4, 3, 1}, {0.35f, 0, 0, 0}})},
      {"amount 0.001 moves nothing", with({{"moves", shift_list}}), 0,
       moves_block({1, 0.001f, 0, 0}, {{7, 2, 3, 1}, {0.3f, 0, 0, 0}})},
  });
}

// One node fed a run of frames keeps its maps and paper pictures between
// them; each frame it submits is the one a fresh node draws for the same
// case. A dropped frame (recorded, never submitted) and a preview that
// leaves the paper's programs out are followed by a frame that must not read
// what they did not draw. A context of its own, so that the paper's programs
// start cold.
TEST_F(RisoNode, EveryFrameOfARunIsAFirstFrame) {
  // Owns the context for the whole test. The reference below hides the fixture's gpu(), so the
  // nodes, uploads and targets in this test all belong to this one.
  auto made = qv::Gpu::create();
  ASSERT_TRUE(made.ok()) << made.message();
  qv::Gpu& gpu = **made;
  // Submitted frames are compared; the other two kinds go on to the next step without a pixel
  // check. What they may have left behind shows in the submitted step that follows them.
  enum class Kind { submitted, dropped, paper_left_out };
  const auto moving = moves_block({1, 1, 0, 0}, {{7, 2, 3, 0.9f}, {0.3f, 0, 0, 0}});
  // The table is a sequence, not a set of independent cases. Each dropped frame is followed by the
  // same values and size submitted, so a node that took the recorded paper for drawn would reuse a
  // picture that was never filled. Source and output share one size, and every step runs at time
  // 0.
  struct Step {
    const char* why;
    json values;
    qv::Size output = size;
    std::optional<std::array<float, 68>> moves;
    Kind kind = Kind::submitted;
  } steps[] = {
      {"a preview without the paper's programs", with({}), size, {}, Kind::paper_left_out},
      {"then the full frame", with({})},
      {"another paper colour", with({{"paperColor", "#e0f0d8"}})},
      {"paper texture 0", with({{"paperColor", "#e0f0d8"}, {"paperTexture", 0}})},
      {"and back", with({{"paperColor", "#e0f0d8"}})},
      {"a dropped frame of another size and paper", with({{"paperColor", "#203040"}}), {40, 32}, {}, Kind::dropped},
      {"then that frame", with({{"paperColor", "#203040"}}), {40, 32}},
      {"a dropped frame of another paper", with({{"paperColor", "#f0e0c0"}}), {40, 32}, {}, Kind::dropped},
      {"then that frame", with({{"paperColor", "#f0e0c0"}}), {40, 32}},
      {"a smaller picture", with({}), {16, 12}},
      {"a larger one", with({}), {36, 44}},
      {"pixel scale 2", with({{"__pixelScale", 2}, {"dotSpacing", 8}}), {36, 44}},
      {"pixel scale 1 again", with({}), {36, 44}},
      {"stipple, moving", stipple_with({{"moves", shift_list}}), size, moving},
      {"halftone, moving", with({{"moves", shift_list}}), size, moving},
      {"stipple, moving again", stipple_with({{"moves", shift_list}}), size, moving},
      {"stipple at rest", stipple_with({})},
      {"halftone at rest", with({})},
  };
  // Made once, before the loop, because carrying its maps and paper from step to step is what is
  // being tested.
  auto kept = qv::node(gpu, "riso");
  ASSERT_TRUE(kept);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.why);
    auto up = qv::test::upload_half(gpu, step.output, source_pixels(step.output), "test.riso.source");
    ASSERT_TRUE(up.ok()) << up.message();
    qv::StepClock clock;
    clock.moves = step.moves;
    if (step.kind == Kind::dropped) {
      qv::Target output = gpu.target(step.output, "test.riso.dropped");
      auto recorded = gpu.scoped([&]() -> qv::Result<void> {
        // The frame ends with this lambda and no submit is called, so the node has done its
        // bookkeeping while the GPU has run none of the work.
        qv::Frame frame = gpu.frame();
        return kept->apply(gpu, frame, *up, output, 0, step.values, clock);
      });
      ASSERT_TRUE(recorded.ok()) << recorded.message();
      continue;
    }
    if (step.kind == Kind::paper_left_out) {
      // Works because this is the first step: once the paper's programs were built, holding their
      // builds would leave nothing to miss. The zero wait makes the node go on without them at
      // once, and the release lets the next step build them.
      gpu.pipeline_builds()->hold("qvstudio.fx.riso.paper");
      qv::PipelineWait wait(std::chrono::milliseconds(0));
      ASSERT_TRUE(qv::test::apply_node(gpu, *kept, *up, step.output, step.values, 0, clock).ok());
      EXPECT_TRUE(wait.missed()) << "the paper's programs are held";
      gpu.pipeline_builds()->release();
      continue;
    }
    auto got = qv::test::apply_node(gpu, *kept, *up, step.output, step.values, 0, clock);
    ASSERT_TRUE(got.ok()) << got.message();
    // Made anew for each compared step, on the same context and source, so the two nodes differ in
    // their history alone. That allows exact equality where the model needs a tolerance.
    auto fresh = qv::node(gpu, "riso");
    ASSERT_TRUE(fresh);
    auto want = qv::test::apply_node(gpu, *fresh, *up, step.output, step.values, 0, clock);
    ASSERT_TRUE(want.ok()) << want.message();
    EXPECT_EQ(*got, *want);
  }
}

TEST_F(RisoNode, FramesAndFailures) {
  const qv::Target source = upload(size);
  auto node = qv::node(gpu(), "riso");
  ASSERT_TRUE(node);
  // A frame after a larger one reuses the larger maps and prints as a first
  // frame of its size would.
  const qv::Target big = upload({48, 40});
  // The node's first frame, taken before the larger one. It is the reference twice: after the 48 x
  // 40 frame and again after the failed step at the end.
  auto fresh = qv::test::apply_node(gpu(), *node, source, size, with({}), 0, {});
  ASSERT_TRUE(fresh.ok()) << fresh.message();
  ASSERT_TRUE(qv::test::apply_node(gpu(), *node, big, {48, 40}, with({}), 0, {}).ok());
  auto again = qv::test::apply_node(gpu(), *node, source, size, with({}), 0, {});
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_EQ(*again, *fresh);

  // A time that is not finite draws as time 0.
  const json animated = with({{"animate", true}});
  // Animation is switched on so that time can affect the picture. Exact equality also catches a
  // NaN that reaches the pixels, since NaN never equals itself.
  auto at_zero = qv::test::apply_node(gpu(), *node, source, size, animated, 0, {});
  auto at_nan = qv::test::apply_node(gpu(), *node, source, size, animated, std::nan(""), {});
  ASSERT_TRUE(at_zero.ok() && at_nan.ok());
  EXPECT_EQ(*at_nan, *at_zero);

  // Moves listed without a prepared block fail before any pass.
  qv::test::expect_moves_refused(qv::test::apply_node(gpu(), *node, source, size, with({{"moves", shift_list}}), 0, {}),
                                 "riso");

  // Paper opacity 0 with a target: masked pixels are fully transparent, the
  // same pixels as the CPU model's, and a good share of the frame.
  const json masking =
      with({{"backgroundOpacity", 0}, {"maskMode", "shadows"}, {"maskThreshold", 0.3}, {"maskInvert", true}});
  // Compared by hand instead of through check, because clear has to mean exactly zero: the
  // tolerance there would let an alpha of 0.002 pass as 0.
  auto masked = qv::test::apply_node(gpu(), *node, source, size, masking, 0, {});
  ASSERT_TRUE(masked.ok()) << masked.message();
  const qv::params::Params p = qv::params::Params::from_json(qv::fx::riso::key_names, masking);
  auto moves = qv::motion::moves_block(p, {}, "riso");
  ASSERT_TRUE(moves.ok());
  const auto plan = qv::fx::riso::plan_frame(p, riso_defaults(), size, size, qv::motion::loop_clock(p, false, 0, 0),
                                             moves->head.z);
  auto want = qv::fx::riso::model::draw({source_pixels(size), size}, size, plan,
                                        {*moves, qv::motion::field_motion_block(p, false, 0, 0)});
  ASSERT_TRUE(want.has_value());
  ASSERT_EQ(want->size(), masked->size());
  // Counts the clear pixels among those the model is sure of; fragile ones are left out of both
  // the comparison and the count.
  size_t clear = 0;
  for (size_t i = 0; i < want->size(); ++i) {
    if ((*want)[i].fragile) continue;
    const bool model_clear = (*want)[i].rgba == Rgba{0, 0, 0, 0};
    const auto& px = (*masked)[i];
    const bool gpu_clear = px[0] == 0 && px[1] == 0 && px[2] == 0 && px[3] == 0;
    EXPECT_EQ(gpu_clear, model_clear) << "pixel " << i % size.width << "," << i / size.width;
    clear += model_clear;
  }
  // Keeps the loop above from passing on a mask that takes everything or nothing: of 576 pixels,
  // between 73 and 503 must be clear.
  EXPECT_GT(clear, want->size() / 8) << "the mask takes a good share of the frame";
  EXPECT_LT(clear, want->size() * 7 / 8) << "and leaves some of it";

  // A cell map above the device's limit fails the step with its own text,
  // and the node draws the next frame as before.
  const WGPULimits& limits = gpu().limits();
  // The huge bleed is what drives the cell map past the limit; the picture itself stays at 24 x
  // 24.
  auto huge = qv::test::apply_node(gpu(), *node, source, size, with({{"bleed", 1e5}}), 0, {});
  ASSERT_FALSE(huge.ok());
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
  // The map's size between prefix and tail is left unchecked, and the tail is built from the
  // device's own limit because that differs between GPUs.
  EXPECT_EQ(huge.message().rfind("riso: the screen's cell map (", 0), 0u) << huge.message();
  const std::string tail = ") is larger than the GPU's pictures (" + std::to_string(limits.maxTextureDimension2D) + ")";
  EXPECT_TRUE(huge.message().ends_with(tail)) << huge.message();
  // Uses the node that has just failed, so a half-made map or a size remembered from the refused
  // frame would show as a difference from the first frame.
  auto after = qv::test::apply_node(gpu(), *node, source, size, with({}), 0, {});
  ASSERT_TRUE(after.ok()) << after.message();
  EXPECT_EQ(*after, *fresh);
}

}  // namespace
