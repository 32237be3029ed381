/*
 * Checks the parameter packers, the palette tables and the blue-noise tile by their numbers,
 * without a GPU. Many tests run a table of rows: `params_of` turns a JSON object into step
 * parameters, the function under test packs them, and lanes are compared, often with a text naming
 * the rule. Expected values are mostly literal numbers, so a changed fallback, clamp or rounding
 * shows up in the row that covers it. The tests share no mutable state and need no order.
 */
#include "render/fx/dither/params.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <set>
#include <string>

#include "render/fx/dither/blue_noise.h"
#include "render/fx/dither/palettes.h"
#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::Size;
using namespace qv::fx::dither;

// Keys a row leaves out are absent, so the packers' own fallbacks apply, not the render defaults.
qv::params::Params params_of(const json& values) { return qv::params::Params::from_json(key_names, values); }

TEST(DitherKeys, CommonKeysThenOwnInAlphabeticalOrder) {
  // Indexes 34 and 35 mark the seam: 35 common keys, then 35 own keys, 70 in all.
  qv::test::expect_key_list(key_names, 70, {{0, "moves"}, {34, "motionAmountKey"}, {35, "animAmount"}, {69, "scale"}});
  qv::test::expect_sorted_keys(key_names, 35, key_names.size());
}

// Unknown values must give bayer4's code 2, reached by wrong case, a number and null alike.
TEST(DitherParams, PatternCodes) {
  const struct {
    json value;
    double code;
  } rows[] = {{"bayer2", 1}, {"bayer4", 2}, {"bayer8", 3}, {"noise", 4}, {"fs", 5}, {"atkinson", 6},
              {"blue", 7},   {"hilbert", 8}, {"Bayer2", 2}, {3, 2},       {nullptr, 2}};
  for (const auto& r : rows) EXPECT_EQ(pattern_code(params_of({{"pattern", r.value}})), r.code) << r.value;
}

TEST(DitherParams, CellSizeIsAWholeNumberOfDocumentPixels) {
  const struct {
    json values;
    Size output, source;
    double cell;
    bool canvas;
    double canvas_cell;
    const char* why;
  } rows[] = {
      {{{"scale", 0.3}}, {16, 16}, {16, 16}, 1, false, 0, "below one pixel: one pixel"},
      {{{"scale", 3.3}, {"__pixelScale", 0.875}}, {16, 16}, {16, 16}, 3.5, false, 0, "4 document pixels"},
      {{{"scale", 3.5}, {"__pixelScale", 0.875}}, {16, 16}, {16, 16}, 3.5, false, 0, "4 document pixels"},
      {{{"scale", "x"}}, {16, 16}, {16, 16}, 4, false, 0, "not a number: 4"},
      {{{"scale", 6}, {"__pixelScale", 0.5}}, {16, 16}, {32, 32}, 6, true, 12, "a canvas of another size"},
      {{{"scale", 0}}, {16, 16}, {16, 16}, 1, false, 0, "0: one pixel"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.why);
    const CellScale s = scale_of(params_of(r.values), r.output, r.source);
    EXPECT_DOUBLE_EQ(s.cell, r.cell);
    EXPECT_EQ(s.canvas, r.canvas);
    EXPECT_DOUBLE_EQ(s.canvas_cell, r.canvas_cell);
  }
}

// An empty object drives every reader to its fallback. Cell 4 over 100 x 40 then gives 25 x 10
// cells, and equal output and source sizes leave the canvas lanes 0.
TEST(DitherParams, PackingReadsEveryLaneWithItsFallback) {
  const Size out{100, 40};
  const auto p = pack_params(params_of(json::object()), out, false, out, 0, 0);
  // The default ink #111111 arrives as linear light, not as 0x11 / 255.
  EXPECT_NEAR(p.fg.x, qv::test::linear_of_byte(0x11), 1e-12);
  qv::test::expect_packed(p, {{"fg.w", 1}, {"bg.w", 1}, {"resolution.x", 100}, {"cell.x", 4}, {"cell.y", 2},
                              {"dither.x", 1}});
  EXPECT_DOUBLE_EQ(p.dither.y, 0.2);
  qv::test::expect_packed(p, {{"dither.z", 2}, {"look.x", 9},
                              {"tone.y", 0, "an absent contrast is 0; the render defaults give 12"}, {"tone.z", 1},
                              {"hdr.x", 1}, {"diffusion.y", 25}, {"diffusion.z", 10}});

  // Each row sets the keys of one rule and reads one lane through its function; the other lanes
  // are not looked at. Diffusion needs both a diffusing pattern and the JSON true, and the last
  // two rows each break one of these.
  const qv::test::LaneRow<qv::blocks::DitherParams> rows[] = {
      {{{"edgeGlow", 1}}, [](auto& q) { return q.look.w; }, 1, "1.08 clamped to 1"},
      {{{"edgeGlow", 0.5}}, [](auto& q) { return q.look.w; }, 0.54, "times 1.08"},
      {{{"levels", 1}}, [](auto& q) { return q.cell.y; }, 2, "at least 2"},
      {{{"levels", 3.5}}, [](auto& q) { return q.cell.y; }, 4, "halves round up"},
      {{{"levels", "abc"}}, [](auto& q) { return q.cell.y; }, 2, "not a number"},
      {{{"gamma", 0}}, [](auto& q) { return q.tone.z; }, 1, "gamma 0 is 1"},
      {{{"gap", 2}}, [](auto& q) { return q.dither.w; }, 0.9, "gap at most 0.9"},
      {{{"backgroundOpacity", 3}}, [](auto& q) { return q.bg.w; }, 1, "opacity at most 1"},
      {{{"emissiveGain", -2}}, [](auto& q) { return q.hdr.x; }, 0, "gain at least 0"},
      {{{"invert", "yes"}}, [](auto& q) { return q.look.y; }, 1, "truthy text"},
      {{{"colorMode", "multi"}}, [](auto& q) { return q.look.z; }, 2, "multi"},
      {{{"colorMode", "original"}}, [](auto& q) { return q.look.z; }, 1, "original"},
      {{{"pattern", "fs"}, {"errorDiffusion", true}}, [](auto& q) { return q.diffusion.x; }, 1,
       "fs diffuses with the JSON true"},
      {{{"pattern", "fs"}, {"errorDiffusion", 1}}, [](auto& q) { return q.diffusion.x; }, 0,
       "a truthy number is not true"},
      {{{"pattern", "bayer4"}, {"errorDiffusion", true}}, [](auto& q) { return q.diffusion.x; }, 0,
       "bayer never diffuses"},
  };
  // The tolerance covers products such as 0.5 x 1.08, which need not equal the literal 0.54 to the
  // last bit.
  qv::test::expect_lanes(
      rows, [&](const json& v) { return pack_params(params_of(v), out, false, out, 0, 0); }, qv::test::within(1e-12));
}

// With a 4 s loop, t = 0 and t = 4 must pack the same values or the loop jumps. Speed 0 is raised
// to 0.05 inside the packer, so the seed still moves between the two.
TEST(DitherParams, AnimatedGrainClosesAtTheLoopSeam) {
  const Size out{32, 32};
  const json values = {{"animate", true}, {"animSpeed", 0}, {"intensity", 1}, {"noise", 0.2}, {"loopDuration", 4}};
  const auto start = pack_params(params_of(values), out, false, out, 0, 0);
  const auto seam = pack_params(params_of(values), out, false, out, 4, 0);
  const auto mid = pack_params(params_of(values), out, false, out, 1.3, 0);
  EXPECT_NEAR(seam.look.x, start.look.x, 1e-9);
  EXPECT_NEAR(seam.dither.x, start.dither.x, 1e-9);
  EXPECT_NEAR(seam.dither.y, start.dither.y, 1e-9);
  EXPECT_NE(mid.look.x, start.look.x) << "the seed moves within the loop";
  // At the default amount 0.5 the lift is 0.015 to 0.06, so the grain cannot fall below its 0.2.
  EXPECT_GE(start.dither.y, 0.2) << "the grain lifts";
  // 0.2 and 1.8 are the packer's clamp for an animated intensity.
  EXPECT_GE(mid.dither.x, 0.2);
  EXPECT_LE(mid.dither.x, 1.8);
}

// `std::nullopt` means no palette, so the count is 0, the brightest 1 and the mode at most 1. At
// scale 4, 20 x 8 gives 5 x 2 cells, and wide cuts the 5 to 3; at scale 1, 100 x 40 needs a curve
// side of 128.
TEST(DitherParams, ExtensionBlockCountsTheDecisionGrid) {
  const struct {
    json values;
    Size output, source;
    qv::blocks::V4 mode, read, walk;
    const char* why;
  } rows[] = {
      {json::object(), {16, 16}, {16, 16}, {0, 1, 0, 0}, {0, 1, 4, 4}, {0, 32, 32, 512}, "plain"},
      {{{"pixelShape", "wide"}}, {20, 8}, {20, 8}, {1, 2, 0, 0}, {0, 1, 3, 2}, {0, 32, 32, 512},
       "wide: 5 columns make 3 decision cells"},
      {{{"cellRead", "average"}, {"paletteMix", "clash"}}, {16, 16}, {16, 16}, {1, 1, 3, 0}, {1, 1, 4, 4},
       {0, 32, 32, 512}, "average"},
      {{{"pattern", "hilbert"}, {"scale", 1}}, {100, 40}, {100, 40}, {1, 1, 0, 0}, {0, 1, 100, 40},
       {1, 32, 128, 512}, "hilbert walks a 128 curve"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.why);
    const auto e = pack_ext(params_of(r.values), r.output, r.source, std::nullopt);
    // As arrays, the four lanes compare together in one expectation.
    const auto lanes = [](const qv::blocks::V4& v) { return std::array<double, 4>{v.x, v.y, v.z, v.w}; };
    EXPECT_EQ(lanes(e.mode), lanes(r.mode));
    EXPECT_EQ(lanes(e.read), lanes(r.read));
    EXPECT_EQ(lanes(e.walk), lanes(r.walk));
  }
}

TEST(DitherMotion, BlockReadsTheTenKeysAndThePhase) {
  const json loop = {{"loopDuration", 5}, {"ditherMotionMode", "crawl"}};
  // Lays extra keys over a 5 s loop in crawl mode, so a line changes one value and leaves the rest
  // at the defaults that `at(0)` checks.
  const auto at = [&](double t, json more = json::object()) {
    json v = loop;
    v.update(more);
    return dither_motion_block(params_of(v), false, t, 0);
  };
  EXPECT_NEAR(at(0.5).m0.z, 0.4, 1e-12) << "0.8 per second over 5 s is 4 cycles";
  // 1.25 / 5 x 4 is exactly 1, and only the fraction is kept, so the phase is back at 0.
  EXPECT_NEAR(at(1.25).m0.z, 0, 1e-12);
  EXPECT_EQ(at(0.5, {{"ditherMotionSpeed", 0}}).m0.z, 0) << "speed 0 holds the phase";
  EXPECT_EQ(at(0.5, {{"ditherMotionSpeed", "x"}}).m0.z, 0) << "not finite holds the phase";
  // 450 is clamped to 360 and not wrapped to 90, hence a full turn in radians.
  EXPECT_NEAR(at(0, {{"ditherMotionAngle", 450}}).m1.x, 2 * std::numbers::pi, 1e-12);
  EXPECT_EQ(at(0, {{"ditherMotionMode", 3}}).m0.x, 0);
  EXPECT_EQ(at(0, {{"ditherMotionMode", "tide"}}).m0.x, 5);
  EXPECT_EQ(at(0, {{"ditherMotionMode", "off"}}).m0.x, 0);
  const auto d = at(0);
  EXPECT_EQ(d.m0.x, 1);
  EXPECT_DOUBLE_EQ(d.m0.y, 0.65);
  EXPECT_EQ(d.m0.w, 4);
  EXPECT_DOUBLE_EQ(d.m1.y, 0.65);
  EXPECT_DOUBLE_EQ(d.m1.z, 0.5);
  EXPECT_DOUBLE_EQ(d.m1.w, 0.3);
  EXPECT_DOUBLE_EQ(d.m2.x, 0.25);
  EXPECT_DOUBLE_EQ(d.m2.y, 0.25);
  // Bad text takes the reader's own bad value and then the clamp; null counts as absent.
  EXPECT_EQ(at(0, {{"ditherMotionAmount", "x"}}).m0.y, 0) << "not finite gives 0";
  EXPECT_EQ(at(0, {{"ditherMotionScale", "x"}}).m0.w, 0.5) << "not finite gives 0.5";
  EXPECT_EQ(at(0, {{"ditherMotionScale", nullptr}}).m0.w, 4) << "null gives the default";
}

// The tile has 64 x 64 texels, each holding (rank + 0.5) / 4096. Finding 4096 distinct ranks in
// 4096 texels means none repeats.
TEST(DitherBlueNoise, TheCarriedTileHoldsEveryRankOnce) {
  auto t = decode_blue_noise(blue_noise_module);
  ASSERT_TRUE(t.ok()) << t.message();
  ASSERT_EQ(t->size(), 4096u);
  std::set<int> ranks;
  // Undoes the encoding; the extra 0.25 keeps the truncating cast from dropping to the rank below:
  // 1999 comes back as 1999.25.
  for (float v : *t) ranks.insert(static_cast<int>(v * 4096 - 0.5f + 0.25f));
  EXPECT_EQ(ranks.size(), 4096u);
  const int first_row[] = {1999, 3797, 1269, 677, 2745, 38, 3675, 1119};
  for (int i = 0; i < 8; ++i) EXPECT_EQ((*t)[i], static_cast<float>((first_row[i] + 0.5) / 4096)) << i;
  // Index 64 starts the second row, so a tile read by columns fails here.
  const int second_row[] = {888, 2506, 312, 3556};
  for (int i = 0; i < 4; ++i) EXPECT_EQ((*t)[64 + i], static_cast<float>((second_row[i] + 0.5) / 4096)) << i;
}

// The message must match word for word. 42 is the character code of `*`, 8192 bytes are two for
// each of the 4096 texels, and a lone fifth base64 character carries 6 bits, too few for a byte.
TEST(DitherBlueNoise, BadTextIsAnError) {
  const struct {
    std::string text;
    std::string message;
  } rows[] = {
      {"export const SIZE = 64;", "the blue-noise text has no words array"},
      {"const WORDS = \"AAAA", "the blue-noise words are not closed"},
      {"const WORDS = \"AA*A\"", "the blue-noise words hold a character outside base64 (42)"},
      {"const WORDS = \"AAAA\"", "the blue-noise tile decodes to 3 bytes, not 8192"},
      {"const WORDS = \"AAAAA\"", "the blue-noise words end in a lone base64 character"},
      {"", "the blue-noise text has no words array"},
  };
  for (const auto& r : rows) {
    auto t = decode_blue_noise(r.text);
    ASSERT_FALSE(t.ok()) << r.text;
    EXPECT_EQ(t.message(), r.message);
  }
  // White space and padding are dropped wherever they fall.
  std::string spaced(blue_noise_module);
  // The marker is 15 characters long, so 20 lands five characters inside the words, where even the
  // padding sign must be skipped.
  const size_t at = spaced.find("const WORDS = \"") + 20;
  spaced.insert(at, " \n\t\r=");
  auto t = decode_blue_noise(spaced);
  ASSERT_TRUE(t.ok()) << t.message();
  EXPECT_EQ(*t, *decode_blue_noise(blue_noise_module));
}

TEST(DitherPalettes, RowsKeysAndPairs) {
  const json pico = "pico8";
  const auto tone = palette_block(&pico, 0);
  ASSERT_TRUE(tone);
  // Repeats the sRGB decoding and the f32 rounding so that rows can be compared exactly. It leaves
  // out the linear segment near black, so it fits only 0 and bytes from 11 up.
  const auto lin = [](int v) { return static_cast<double>(static_cast<float>(v == 0 ? 0 : std::pow((v / 255.0 + 0.055) / 1.055, 2.4))); };
  EXPECT_EQ(tone->count, 16);
  EXPECT_EQ(tone->color[0][0], 0);
  EXPECT_EQ(tone->color[1][2], lin(0x53)) << "row 1 is #1D2B53";
  EXPECT_EQ(tone->color[2][0], lin(0x7E)) << "row 2 is #7E2553";
  // Sorting puts #5F574F here, ahead of #008751, which holds row 3 in table order.
  EXPECT_EQ(tone->color[3][0], lin(0x5F)) << "row 3 is #5F574F";
  EXPECT_EQ(tone->color[15][2], lin(0xE8)) << "row 15 is #FFF1E8, the brightest";
  EXPECT_NEAR(tone->brightest, 0.9, 0.05);
  for (size_t i = 1; i < 16; ++i) EXPECT_LE(tone->lab[i - 1][3], tone->lab[i][3]) << "sorted by luminance";
  const auto nearest = palette_block(&pico, 1);
  EXPECT_EQ(nearest->color[1][2], lin(0x53));
  EXPECT_EQ(nearest->color[2][0], lin(0x7E));
  EXPECT_EQ(nearest->color[3][1], lin(0x87)) << "table order: #008751";
  // Row 7 is #FFF1E8 only because mix 1 keeps the table order; mix 0 moves it to row 15.
  EXPECT_NEAR(nearest->lab[7][0], 0.96, 0.02) << "OKLab L of #FFF1E8";

  // One group of n colours gives n(n+1)/2 pairs: 136 for 16, 36 for 8, 10 for 4. zx has two groups
  // of 8, so 72.
  const struct {
    const char* name;
    size_t pairs;
  } rows[] = {{"zx", 72}, {"pico8", 136}, {"bbc", 36}, {"gameboy", 10}, {"cga", 10}, {"c64", 136}, {"vboy", 10}};
  for (const auto& r : rows) {
    const json name = r.name;
    const auto block = palette_block(&name, 3);
    ASSERT_TRUE(block) << r.name;
    EXPECT_EQ(palette_pairs_of(*block).size(), r.pairs) << r.name;
  }
  const json zx = "zx";
  const auto zx_pairs = palette_pairs_of(*palette_block(&zx, 3));
  // Index 8 splits the sets only in table order, which mix 3 keeps; sorting by luminance would
  // interleave them.
  for (const auto& p : zx_pairs) EXPECT_EQ(p[0] < 8, p[1] < 8) << "no pair across the sets";
  EXPECT_EQ(palette_key("zx", 3), "zx|3");
  EXPECT_EQ(palette_key("gameboy", 4), "gameboy|4");
  // Three ways to get no block: text that names no machine, a value that is not text, and no
  // value.
  const json ink = "ink", number = 3;
  EXPECT_FALSE(palette_block(&ink, 0));
  EXPECT_FALSE(palette_block(&number, 0));
  EXPECT_FALSE(palette_block(nullptr, 0));
}

}  // namespace
