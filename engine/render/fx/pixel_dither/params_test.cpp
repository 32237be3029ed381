/*
 * Checks on the CPU how the pixel dither values are read, with no GPU involved. Small helpers turn
 * a JSON object into parameters, build a loop clock and pack a whole parameter block, and the
 * tests then look at single lanes of it. The boil and the reduce block are also packed directly
 * where a test needs another loop length or a source smaller than the output.
 */
#include "render/fx/pixel_dither/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "render/node/block_testing.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"

namespace {

using nlohmann::json;
using qv::fx::pixel_dither::key_names;

// Goes through the effect's own key list, so the tests look values up by the same keys as the
// packing code.
qv::params::Params of(const json& values) { return qv::params::Params::from_json(key_names, values); }

// The default progress of 0.25 is neither 0 nor 1, so a lane that was left unset cannot pass for
// it.
qv::motion::LoopClock clock_of(double loop_s, double progress = 0.25) {
  qv::motion::LoopClock c;
  c.loop = loop_s;
  c.period = loop_s;
  c.progress = progress;
  return c;
}

// Fixes what the rows below rely on: a 40 x 24 output, a 5 second loop, a one-glyph atlas and a
// time of 2.5 seconds. Changing the loop or the size changes the expected ticks and cell counts.
qv::blocks::PixelDitherParams pack(const json& values, qv::Size size = {40, 24}) {
  const auto p = of(values);
  return qv::fx::pixel_dither::pack_params(p, qv::fx::pixel_dither::grid(p, size), size, clock_of(5), {1, 1, 1}, 2.5);
}

TEST(PixelDitherParams, KeyListHasTheCommonKeysThenTheOwn) {
  // Index 53 is the last of the 54 keys. Positions are pinned as well as the count, so moving one
  // of the three named keys fails even when the total stays the same.
  qv::test::expect_key_list(key_names, 54, {{35, "backgroundColor"}, {49, "marksPaper"}, {53, "thresholdMid"}});
}

TEST(PixelDitherParams, MissingValuesFallBack) {
  // An empty object exercises every fallback at once.
  const auto p = pack(json::object());
  EXPECT_EQ(p.fg.x, 1) << "ink white";
  EXPECT_EQ(p.bg.x, 0) << "plate black";
  EXPECT_EQ(p.bg.w, 1);
  EXPECT_EQ(p.thresholds.x, 0.75);
  EXPECT_EQ(p.thresholds.y, 0.5);
  EXPECT_EQ(p.thresholds.z, 0.28);
  EXPECT_EQ(p.thresholds.w, 0.12);
  EXPECT_EQ(p.look.x, 12);
  EXPECT_EQ(p.counts.x, 4) << "ceil(40 / 12)";
  EXPECT_EQ(p.counts.y, 2) << "ceil(24 / 12)";
  EXPECT_EQ(p.hdr.x, 1);
  // Checks the rounded constant in the header against the quotient it stands for, hence the
  // comparison with a few units of tolerance.
  EXPECT_DOUBLE_EQ(p.hdr.z, 0.95 / 0.55);
  EXPECT_EQ(p.hdr.w, 1);
  EXPECT_EQ(p.atlas.w, 2.5) << "time in seconds";
  EXPECT_EQ(p.boil.x, 0);
  EXPECT_EQ(p.boil.w, 0.25) << "loop progress";
}

TEST(PixelDitherParams, EachKeyReadsFallsBackAndClamps) {
  using P = qv::blocks::PixelDitherParams;
  // Each row sets a few keys, picks one lane and gives its expected value. For the block, scale 3
  // gives 2 x 3 = 6, while 0.01 at scale 1e-4 is above the scaled minimum of 0.0002 and is then
  // raised to 1. For the boil, speed 9 is cut to 5, so 0.8 x 5 x 5 = 20 ticks.
  const qv::test::NamedLaneRow<P> rows[] = {
      {"a block below two pixels is two", {{"blockSize", 1}}, [](const P& p) { return p.look.x; }, 2},
      {"the least block follows the pixel scale", {{"blockSize", 1}, {"__pixelScale", 3}},
       [](const P& p) { return p.look.x; }, 6},
      {"a block not a number is 12", {{"blockSize", "x"}}, [](const P& p) { return p.look.x; }, 12},
      {"a block is never below one output pixel", {{"blockSize", 0.01}, {"__pixelScale", 1e-4}},
       [](const P& p) { return p.look.x; }, 1},
      {"thresholds are not clamped", {{"thresholdCore", 3}}, [](const P& p) { return p.thresholds.x; }, 3},
      {"original colours", {{"colorTheme", "original"}}, [](const P& p) { return p.look.y; }, 1},
      {"any other theme is mono", {{"colorTheme", "Original"}}, [](const P& p) { return p.look.y; }, 0},
      {"invert follows truthiness", {{"invert", 1}}, [](const P& p) { return p.look.z; }, 1},
      {"edge glow is clamped", {{"edgeGlow", 3}}, [](const P& p) { return p.look.w; }, 1},
      {"a negative gain is 0", {{"emissiveGain", -1}}, [](const P& p) { return p.hdr.x; }, 0},
      {"plate opacity is clamped", {{"backgroundOpacity", -2}}, [](const P& p) { return p.bg.w; }, 0},
      {"a missing ink is white", {{"foregroundColor", nullptr}}, [](const P& p) { return p.fg.y; }, 1},
      {"an ink that is not a colour takes the fixed fallback", {{"foregroundColor", "nope"}},
       [](const P& p) { return p.fg.y; }, qv::glyphs::ink_color_or(nullptr, "#0A0A0A")[1]},
      {"boil is clamped", {{"boil", 4}}, [](const P& p) { return p.boil.x; }, 1},
      {"boil ticks: 0.8 x speed x loop, rounded", {{"boil", 1}}, [](const P& p) { return p.boil.y; }, 4},
      {"blink ticks: 1.3 x speed x loop, rounded", {{"boil", 1}}, [](const P& p) { return p.boil.z; }, 7},
      {"boil speed is clamped to 5", {{"boil", 1}, {"boilSpeed", 9}}, [](const P& p) { return p.boil.y; }, 20},
      {"a wobble curve drives the boil", {{"motionPoints", json::array({1})}, {"motionAmountKey", "wobble"},
                                          {"wobble", 100}},
       [](const P& p) { return p.boil.x; }, 0.5},
  };
  // The lanes are still f64 at this point, which is why the tolerance can be this tight.
  qv::test::expect_lanes(rows, [](const json& v) { return pack(v); }, qv::test::within(1e-12));
}

TEST(PixelDitherParams, FourSecondLoopBoilTicks) {
  // With 4 seconds both counts round down, from 3.2 and 5.2, whereas the 6.5 blink ticks of the 5
  // second loop round up. Together they tell rounding from plain truncation or rounding up.
  const auto b = qv::fx::pixel_dither::pack_boil(of({{"boil", 1}, {"boilSpeed", 1}}), clock_of(4));
  EXPECT_EQ(b.y, 3) << "floor(0.8 x 4 + 0.5)";
  EXPECT_EQ(b.z, 5) << "floor(1.3 x 4 + 0.5)";
}

TEST(PixelDitherParams, SourceToneAndReduceBlock) {
  EXPECT_FALSE(qv::fx::pixel_dither::has_source_tone(of(json::object())));
  EXPECT_TRUE(qv::fx::pixel_dither::has_source_tone(of({{"brightness", 12}})));
  EXPECT_TRUE(qv::fx::pixel_dither::has_source_tone(of({{"gamma", 1.1}})));
  EXPECT_FALSE(qv::fx::pixel_dither::has_source_tone(of({{"gamma", 0}}))) << "gamma 0 counts as 1";
  const auto p = of({{"blockSize", 10}, {"gamma", 0}});
  // The grid comes from the output, 40 / 10 = 4 columns, while the resolution lane carries the
  // source's 20 pixels. Using different sizes shows which of the two each lane follows.
  const auto r = qv::fx::pixel_dither::pack_reduce(p, qv::fx::pixel_dither::grid(p, {40, 20}), {20, 10}, {40, 20});
  EXPECT_EQ(r.resolution.x, 20);
  EXPECT_EQ(r.counts.x, 4);
  EXPECT_EQ(r.block.x, 5) << "the block in source pixels";
  // The gamma of 0 given above arrives as 1.
  EXPECT_EQ(r.tone.z, 1);
}

TEST(PixelDitherParams, MarksPaperIsReadByNothing) {
  const auto with = pack({{"marksPaper", true}});
  const auto without = pack({{"marksPaper", false}});
  // Comparing the bytes covers every lane at once, so a use of the key in any part of the
  // parameter block would show up here.
  EXPECT_EQ(std::memcmp(&with, &without, sizeof(with)), 0);
}

}  // namespace
