/*
 * Pins the numbers that the stardust parameter code hands to the shader. JSON values go through
 * `pack` or `counts`, which wrap them as effect parameters and call the function under test; the
 * tests then compare lanes of the returned block or the cell counts. Three of the tests are tables
 * whose rows carry a reason, printed when that row fails. The number and colour readers are called
 * directly with JSON pointers or texts, and the last test goes through `frame_blocks`.
 */
#include "render/fx/stardust/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/fx/stardust/pass.h"
#include "render/js/js.h"
#include "render/node/block_testing.h"
#include "render/node/effect_kit.h"

namespace {

using nlohmann::json;
using qv::fx::stardust::key_names;

// The small default output keeps the lattice easy to follow: at the default pitch of 5, 40 x 20
// holds 8 x 4 cells. No `raster` stands for a source of the output's size.
qv::blocks::StardustParams pack(const json& values, qv::Size output = {40, 20},
                                std::optional<qv::Size> raster = std::nullopt, double phase = 0, double loop = 5) {
  return qv::fx::stardust::pack_params(qv::test::params_of(key_names, values), output, raster, phase, loop);
}

std::array<float, 2> counts(const json& values, double w, double h, double scale) {
  return qv::fx::stardust::counts(qv::test::params_of(key_names, values), w, h, scale);
}

TEST(StardustParams, KeysAndRenderDefaults) {
  // Positions are pinned along with the count, so moving "animate" or "underlay" within the list
  // fails here.
  qv::test::expect_key_list(key_names, 59, {{35, "animate"}, {58, "underlay"}});
  const auto p = pack(qv::test::render_defaults("stardust"), {1920, 1080}, std::nullopt, 0.25, 5);
  EXPECT_EQ(p.lattice.x, 5);
  EXPECT_EQ(p.lattice.y, 5);
  EXPECT_EQ(p.frame.z, 0.25);
  EXPECT_EQ(p.particle0.z, 1) << "drift 0.7 and size 1.7 at pitch 5 search one ring";
  // The threshold lane keeps the raw 14 on the 0 to 255 scale; the division by 255 comes later,
  // where the tone response is worked out.
  qv::test::expect_lanes_hold_defaults(
      p, "stardust", {{"particle0.w", "threshold", 14}, {"motion.z", "seed", 1}, {"tone.w", "loopDuration", 5}});
  // Colours reach the block as linear light, so each expected byte is converted before it is
  // compared.
  EXPECT_DOUBLE_EQ(p.plate.z, qv::test::linear_of_byte(0x09));
  EXPECT_DOUBLE_EQ(p.holoMagenta.y, qv::test::linear_of_byte(79));
  EXPECT_DOUBLE_EQ(p.flash.x, qv::test::linear_of_byte(210));
  // `loops.x` is the number of dust cells searched on each side of a pixel's own.
  EXPECT_EQ(p.loops.x, 1);
  EXPECT_EQ(p.finishParams.z, 5) << "same-size source: its pitch is the lattice";
}

// The rows fit a pitch of (11 - density) * scale, grown when the lattice would pass the cap, with
// part cells dropped: 1920 / 3.1423 is 611.02 and 1080 / 3.1423 is 343.7, giving 611 x 343, or
// 209,573 cells.
TEST(StardustParams, LatticeCountsAndTheCellCap) {
  struct Row {
    json values;
    double w, h, scale;
    float cols, rows;
    const char* why;
  } rows[] = {
      {json::object(), 1920, 1080, 1, 384, 216, "density 6: pitch 5"},
      {{{"density", 10}}, 1920, 1080, 1, 611, 343, "pitch 1 holds too many cells: it grows to about 3.1423"},
      {{{"density", 0}}, 100, 50, 1, 10, 5, "0 reads as 0, then the lower bound 1: pitch 10"},
      {{{"density", "many"}}, 100, 50, 1, 10, 5, "a text that is no number reads as 1"},
      {{{"density", 12}}, 100, 50, 1, 100, 50, "12 is held to 10: pitch 1"},
      {{{"density", nullptr}}, 100, 50, 2, 10, 5, "null takes the default 6: pitch 10 at scale 2"},
      {json::object(), 0, std::numeric_limits<double>::quiet_NaN(), 1, 1, 1, "empty and NaN sizes are one pixel"},
  };
  for (const Row& r : rows) {
    const auto n = counts(r.values, r.w, r.h, r.scale);
    EXPECT_EQ(n[0], r.cols) << r.why;
    EXPECT_EQ(n[1], r.rows) << r.why;
  }
}

// Cells are counted on the source and stretched over the output, so both share one lattice: 40 / 8
// = 5 source pixels and 80 / 8 = 10 output pixels per cell.
TEST(StardustParams, ARasterOfItsOwnSizeSetsBothPitches) {
  const auto p = pack({{"__pixelScale", 2}}, {80, 40}, qv::Size{40, 20});
  // 40 x 20 at scale 1 and density 6: 8 x 4 cells.
  EXPECT_EQ(p.finishParams.z, 5);
  EXPECT_EQ(p.finishParams.w, 5);
  EXPECT_EQ(p.lattice.x, 10);
  EXPECT_EQ(p.lattice.y, 10);
}

// A pixel adds up only the cells within the ring, so a ring too small would cut stars off. For the
// defaults the formula of the second row gives (0.77 + 1.7 + 0.5) / 5 + 0.5 = 1.09, cut to 1; at
// pitch 1, drift 8 and size 8 ask for 17.8 and are held to 4.
TEST(StardustParams, SearchRingFollowsTheReach) {
  const json shift = {{"moves", json::array({{{"area", "whole"}, {"field", "ripple"}, {"sig", "kick"}, {"mark", "shift"}}})}};
  const json swell = {{"moves", json::array({{{"area", "whole"}, {"field", "ripple"}, {"sig", "kick"}, {"mark", "swell"}}})}};
  struct Row {
    json values;
    double ring;
    const char* why;
  } rows[] = {
      {json::object(), 1, "the defaults"},
      {{{"drift", 8}, {"particleSize", 8}}, 3, "drift 8 and size 8: (8.8 + 8 + 0.5) / 5 + 0.5"},
      {{{"drift", 8}, {"particleSize", 8}, {"density", 10}}, 4, "at most 4 without a shift"},
      {qv::js::merge(shift, {{"density", 10}}), 6, "a shift reaches seven cell heights: at most 6"},
      {swell, 1, "a listed move grows the reach of the size only"},
  };
  for (const Row& r : rows) EXPECT_EQ(pack(r.values).particle0.z, r.ring) << r.why;
}

// Words become the codes the program branches on: "custom" is zone 6, "full" 5 and "dark" 1;
// "edges" is mode 2, "original" palette 1, "blink" cycle 1 and "smooth" cycle 2.
TEST(StardustParams, ReadersCodesSeedAndSwitches) {
  struct Row {
    json values;
    double zone, low, high, seed, animate, gain, transparent, mode, palette, cycle;
    const char* why;
  } rows[] = {
      {json::object(), 0, 0.25, 0.75, 1, 1, 1, 0, 0, 0, 0, "defaults"},
      {{{"toneLow", 80}, {"toneHigh", 20}, {"toneZone", "custom"}}, 6, 0.2, 0.8, 1, 1, 1, 0, 0, 0, 0, "band sorted"},
      {{{"seed", 2.5}, {"animate", false}, {"emissiveGain", -2}}, 0, 0.25, 0.75, 3, 0, 0, 0, 0, 0, 0, "seed rounds"},
      {{{"seed", -4}, {"animate", 0}, {"transparent", "yes"}}, 0, 0.25, 0.75, 0, 1, 1, 1, 0, 0, 0, "0 still animates"},
      {{{"seed", nullptr}, {"animate", "false"}, {"emissiveGain", "x"}}, 0, 0.25, 0.75, 1, 1, 1, 0, 0, 0, 0, "null seed"},
      {{{"mode", "edges"}, {"palette", "original"}, {"cycle", "smooth"}, {"toneZone", "full"}}, 5, 0.25, 0.75, 1, 1, 1,
       0, 2, 1, 2, "codes"},
      {{{"mode", "Edges"}, {"palette", 1}, {"cycle", "blink"}, {"toneZone", "dark"}}, 1, 0.25, 0.75, 1, 1, 1, 0, 0, 0, 1,
       "exact words only"},
      {{{"toneLow", " 40 "}, {"toneHigh", "60px"}}, 0, 0, 0.4, 1, 1, 1, 0, 0, 0, 0, "a spaced number reads, 60px is 0"},
  };
  for (const Row& r : rows) {
    const auto p = pack(r.values);
    EXPECT_EQ(p.tone.x, r.zone) << r.why;
    // The band's ends are sorted after reading: 40 with "60px", which reads as 0, gives 0 to 0.4.
    EXPECT_DOUBLE_EQ(p.tone.y, r.low) << r.why;
    EXPECT_DOUBLE_EQ(p.tone.z, r.high) << r.why;
    EXPECT_EQ(p.motion.z, r.seed) << r.why;
    EXPECT_EQ(p.motion.y, r.animate) << r.why;
    EXPECT_EQ(p.finishParams.y, r.gain) << r.why;
    EXPECT_EQ(p.finishParams.x, r.transparent) << r.why;
    EXPECT_EQ(p.style.z, r.mode) << r.why;
    EXPECT_EQ(p.style.y, r.palette) << r.why;
    EXPECT_EQ(p.style.w, r.cycle) << r.why;
  }
  // NaN equals nothing, itself included, so this seed cannot be a table row. The CPU model takes
  // such a seed as 0.
  EXPECT_TRUE(std::isnan(pack({{"seed", json::object()}}).motion.z)) << "an object seed stays NaN";
}

TEST(StardustParams, NumberReader) {
  using qv::fx::stardust::cl;
  // Arrays are read through their joined text, as in JavaScript: ["2"] reads as 2, while [1, 2]
  // becomes "1,2", which is no number.
  const json spaced = " 3.5 ", letters = "3px", empty_array = json::array(), one = json::array({"2"}), many = {1, 2};
  const json null = nullptr, yes = true, obj = json::object(), minus_zero = -0.0, nan_text = "NaN";
  EXPECT_EQ(cl(nullptr, 6, 1, 10), 6);
  EXPECT_EQ(cl(&null, 6, 1, 10), 6);
  EXPECT_EQ(cl(&spaced, 6, 0, 10), 3.5);
  // With -1 as the lower bound, a result of 0 shows that the value was read as 0; a bound of 0
  // could not tell that from clamping.
  EXPECT_EQ(cl(&letters, 6, -1, 10), 0);
  EXPECT_EQ(cl(&empty_array, 6, -1, 10), 0);
  EXPECT_EQ(cl(&one, 6, 0, 10), 2);
  EXPECT_EQ(cl(&many, 6, -1, 10), 0);
  EXPECT_EQ(cl(&obj, 6, -1, 10), 0);
  EXPECT_EQ(cl(&yes, 6, 0, 10), 1);
  EXPECT_EQ(cl(&nan_text, 6, -1, 10), 0);
  // -0 compares equal to 0, so the sign bit has to be checked.
  EXPECT_FALSE(std::signbit(cl(&minus_zero, 6, -1, 10))) << "-0 reads as 0";
}

TEST(StardustParams, ColourReaders) {
  using qv::fx::stardust::hex;
  using qv::fx::stardust::hex_text;
  // 0x3b is 59, or 0.2314 of full scale, which the sRGB curve takes to 0.0437; 0xff stays exactly
  // 1.
  const auto blue = hex_text("#3b7bff", "#ffffff");
  EXPECT_NEAR(blue[0], 0.0437, 1e-4);
  EXPECT_NEAR(blue[1], 0.198, 1e-3);
  EXPECT_EQ(blue[2], 1);
  EXPECT_EQ(hex_text("#abc", "#000"), hex_text("#aabbcc", "#000"));
  EXPECT_EQ(hex_text("abc", "#000"), hex_text("#aabbcc", "#000"));
  EXPECT_EQ(hex_text("a#bc", "#000"), hex_text("#aabbcc", "#000")) << "the first # goes wherever it stands";
  EXPECT_EQ(hex_text("#ab", "#102030"), hex_text("#102030", "#fff"));
  EXPECT_EQ(hex_text("zzzzzz", "#102030"), hex_text("#102030", "#fff"));
  EXPECT_EQ(hex_text("#éab", "#102030"), hex_text("#102030", "#fff")) << "three characters, not six bytes";
  EXPECT_EQ(hex_text("x", "broken"), hex_text("#ffffff", "#fff")) << "a broken fallback is white";

  const json blue_name = "blue", number = 123456, empty = "", off = false, zero = 0, list = json::array({"abc"});
  EXPECT_EQ(hex(&blue_name, "#3b7bff"), blue);
  EXPECT_EQ(hex(&empty, "#3b7bff"), blue);
  EXPECT_EQ(hex(&off, "#3b7bff"), blue);
  EXPECT_EQ(hex(&zero, "#3b7bff"), blue);
  EXPECT_EQ(hex(nullptr, "#3b7bff"), blue);
  EXPECT_EQ(hex(&number, "#3b7bff"), hex_text("#123456", "#fff")) << "a number is read from its JSON text";
  EXPECT_EQ(hex(&list, "#3b7bff"), blue) << "an array's JSON text is no colour";
}

TEST(StardustParams, FrameBlocksCarryTheSizesAndTheMoves) {
  namespace fx = qv::fx::stardust;
  const auto b = qv::test::edge_frame_blocks(fx::frame_blocks, fx::key_names, fx::effect_id);
  qv::test::expect_edge_frame(b, b.params, {{"frame.x", 40}, {"frame.y", 20}});
}

}  // namespace
