/*
 * Checks how the kilim effect's named JSON values become its parameter block: fallbacks, clamps,
 * text codes, palette choice and the animated fields. The cases feed values through `pack`, which
 * runs the real packer on one frame, 16 x 8 pixels by default, and compare single fields of the
 * block. The animated case recomputes the wander by hand and allows 1e-6 on what it derives. The
 * last case goes through `frame_blocks`, which also fills the field that the packer leaves at 0.
 */
#include "render/fx/kilim/params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "render/fx/kilim/pass.h"
#include "render/js/js.h"
#include "render/node/block_testing.h"
#include "render/shared/motion/motion.h"

namespace {

using nlohmann::json;
using qv::fx::kilim::key_names;

qv::blocks::KilimParams pack(const json& values, double time_s = 0, qv::Size size = {16, 8}) {
  return qv::test::still_pack_of(key_names, qv::fx::kilim::pack_params, values, size, time_s);
}

// The linear colour of one hex text, as the packer reads it.
std::array<double, 3> lin(const char* hex) {
  // The reader takes a pointer to a JSON value, so the text needs a named local that lives through
  // the call. The result is dereferenced unchecked: pass only readable colours.
  const json v = hex;
  return *qv::js::hex_to_linear(&v);
}

// Compares the six zones exactly with `hexes`. A null entry stands for white, which is what the
// packer gives for an entry it cannot read.
void expect_palette(const qv::blocks::KilimParams& p, const json& hexes, const char* why) {
  SCOPED_TRACE(why);
  const qv::blocks::V4* zones[6] = {&p.palette0, &p.palette1, &p.palette2, &p.palette3, &p.palette4, &p.palette5};
  for (size_t z = 0; z < 6; ++z) {
    SCOPED_TRACE(z);
    if (hexes[z].is_null()) {
      EXPECT_EQ(zones[z]->x, 1);
      EXPECT_EQ(zones[z]->y, 1);
      EXPECT_EQ(zones[z]->z, 1);
      continue;
    }
    const auto c = lin(hexes[z].get<std::string>().c_str());
    EXPECT_EQ(zones[z]->x, c[0]);
    EXPECT_EQ(zones[z]->y, c[1]);
    EXPECT_EQ(zones[z]->z, c[2]);
  }
}

// Pairs names and values by index, so it holds only while both tables keep one order. An unknown
// name gives null, not a palette.
json preset(const char* name) {
  for (size_t i = 0; i < qv::fx::kilim::preset_names.size(); ++i)
    if (qv::fx::kilim::preset_names[i] == name) return qv::fx::kilim::preset_values()[i];
  return nullptr;
}

TEST(KilimParams, KeysAreTheCommonOnesThenTheEffectsOwn) {
  // Index 58 is the last of the 59 keys. A key inserted ahead of a pinned one moves it and fails
  // here.
  qv::test::expect_key_list(key_names, 59,
                            {{0, "moves"}, {34, "motionAmountKey"}, {35, "animAmount"}, {58, "transparent"}});
}

TEST(KilimParams, BuiltInPalettesInTableOrder) {
  const auto& v = qv::fx::kilim::preset_values();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0], json({"#0a0a0a", "#1a1a1a", "#d8174a", "#e6a01a", "#f3f1e8", "#ff5fbd"}));
  EXPECT_EQ(v[1], json({"#0e2a30", "#3a1414", "#8a1f1f", "#c44a1f", "#e0a040", "#f4e4c1"}));
  EXPECT_EQ(v[5], json({"#0a1428", "#1c2a4f", "#4a2050", "#a3284e", "#e09a36", "#f4ecc8"}));
  EXPECT_EQ(&v, &qv::fx::kilim::preset_values()) << "made once";
}

TEST(KilimParams, MissingValuesFallBack) {
  const auto p = pack(json::object());
  qv::test::expect_packed(p, {{"size.x", 16}, {"size.y", 8}, {"size.w", 1}, {"tone.x", 0}, {"tone.y", 0}, {"tone.z", 1},
                              {"tone.w", 0}, {"style.x", 0}, {"style.y", 0.1}, {"style.z", 1}, {"style.w", 0},
                              {"weave.x", 4}, {"weave.y", 1}, {"weave.z", 0}, {"weave.w", 1}, {"zones.x", 0.12},
                              {"zones.y", 0.85}, {"zones.z", 0.2}, {"zones.w", 1}, {"palette0.w", 1}, {"flow.x", 0},
                              {"flow.z", 1}, {"flow.w", 1}, {"pinning.x", 0}, {"canvas.x", 4}, {"canvas.y", 1},
                              {"canvas.z", 2}});
  expect_palette(p, preset("kilim-red"), "no palette at all: kilim-red");
}

// `weave.x` is the first usable size, or 4, raised to at least twice the pixel scale; `canvas.x`
// is that result divided by the scale. A size of 3 at scale 2 is raised to 4, and 4 / 2 gives a
// pitch of 2.
TEST(KilimParams, StitchSizeReadsStitchSizeThenCellSize) {
  struct Row {
    json values;
    double size, canvas;
    const char* why;
  } rows[] = {
      {{{"stitchSize", 1}}, 2, 2, "at least two pixels at scale 1"},
      {{{"stitchSize", "x"}, {"cellSize", 9}}, 9, 9, "a stitch size that is not a number gives way"},
      {json::object(), 4, 4, "both missing"},
      {{{"stitchSize", 6}, {"cellSize", 9}}, 6, 6, "the stitch size wins"},
      {{{"stitchSize", 3}, {"__pixelScale", 2}}, 4, 2, "at least 2 x the pixel scale; canvas pitch is per scale"},
      {{{"stitchSize", 12}, {"__pixelScale", 2}}, 12, 6, "canvas pitch"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    const auto p = pack(r.values);
    EXPECT_EQ(p.weave.x, r.size);
    EXPECT_EQ(p.canvas.x, r.canvas);
  }
}

// A value outside its range comes back as the nearer end, so the aspect's two cases show 0.4 and
// 2. Text where a number is expected takes the fallback instead, as the gain of 1 for "x" shows.
TEST(KilimParams, ClampsAndCodes) {
  EXPECT_EQ(pack({{"stitchAspect", 9}}).style.z, 2);
  EXPECT_EQ(pack({{"stitchAspect", 0.1}}).style.z, 0.4);
  EXPECT_EQ(pack({{"tileScale", 0.1}}).weave.y, 0.4);
  EXPECT_EQ(pack({{"tileScale", 7}}).weave.y, 3);
  EXPECT_EQ(pack({{"emissiveGain", -2}}).weave.w, 0);
  EXPECT_EQ(pack({{"emissiveGain", "x"}}).weave.w, 1);
  EXPECT_EQ(pack({{"backgroundOpacity", 3}}).size.w, 1);
  EXPECT_EQ(pack({{"backgroundOpacity", -3}}).size.w, 0);
  EXPECT_EQ(pack({{"fieldDarken", 4}}).zones.z, 1);
  EXPECT_EQ(pack({{"motifBright", 5}}).zones.w, 2);
  EXPECT_EQ(pack({{"paletteJitter", 5}}).style.y, 1);
  EXPECT_EQ(pack({{"colorMode", "original"}}).style.x, 1);
  EXPECT_EQ(pack({{"colorMode", "Original"}}).style.x, 0);
  EXPECT_EQ(pack({{"invert", "yes"}}).tone.w, 1) << "truthy";

  // Only the exact, case-sensitive text gives a code: the number 4 does not stand for "carpet",
  // although that is its code.
  const std::pair<json, double> codes[] = {
      {"diamonds", 1}, {"stars", 2}, {"geometric", 3}, {"carpet", 4}, {"kurdish", 5},
      {"graduated", 0}, {"Carpet", 0}, {4, 0},          {nullptr, 0},
  };
  for (const auto& [v, code] : codes) EXPECT_EQ(qv::fx::kilim::pattern_code(&v), code) << v.dump();
}

TEST(KilimParams, SameHexTrimsAndIgnoresCase) {
  const std::pair<json, bool> rows[] = {
      {"#0E2A30", true}, {"  #0e2a30 ", true}, {"#0e2a31", false}, {"0e2a30", false}, {5, false}, {nullptr, false},
  };
  // The first argument has a leading space as well, so both sides must be trimmed. The "#" takes
  // part in the comparison, hence the mismatch for "0e2a30".
  for (const auto& [v, same] : rows) EXPECT_EQ(qv::fx::kilim::same_hex(" #0e2a30", &v), same) << v.dump();
}

TEST(KilimParams, PaletteChoice) {
  const json custom = {"#102030", "#203040", "#304050", "#405060", "#506070", "#607080"};
  json seven = custom;
  seven.push_back("#ffffff");
  json five = custom;
  five.erase(five.size() - 1);
  json odd = custom;
  // One entry of the wrong type and one hex text that is too short; the nulls below make
  // `expect_palette` look for white in just those two zones.
  odd[2] = 7;
  odd[4] = "#12";
  json odd_want = custom;
  odd_want[2] = nullptr;
  odd_want[4] = nullptr;
  json shouting = preset("kilim-red");
  // Only letter case and a leading space differ from the built-in list, so the packer must still
  // recognise it and let the preset win.
  shouting[0] = " #0E2A30";
  struct Row {
    json values;
    json want;
    const char* why;
  } rows[] = {
      {{{"palettePreset", "berber"}, {"palette", preset("kilim-red")}}, preset("berber"),
       "the stored list is a built-in palette: the preset wins"},
      {{{"palettePreset", "berber"}, {"palette", shouting}}, preset("berber"), "built-in list, compared loosely"},
      {{{"palettePreset", "berber"}, {"palette", custom}}, custom, "a custom list wins whatever the preset"},
      {{{"palette", preset("persian")}}, preset("persian"), "no preset: the list itself"},
      {{{"palettePreset", "Berber"}}, preset("kilim-red"), "names are case-sensitive"},
      {{{"palettePreset", "ottoman"}, {"palette", five}}, preset("ottoman"), "five entries are ignored"},
      {{{"palettePreset", "nope"}, {"palette", five}}, preset("kilim-red"), "nothing usable"},
      {{{"palette", seven}}, custom, "seven entries: the first six"},
      {{{"palette", odd}}, odd_want, "unreadable entries are white"},
  };
  // The rows together fix the order of choice: a list of at least six entries that is not built
  // in, then a known preset, then a built-in list itself, then kilim-red.
  for (const Row& r : rows) expect_palette(pack(r.values), r.want, r.why);
}

// Stricter than `invert`, which takes any truthy value. The flag sits in the first zone's `w`
// alone; the second zone keeps 1.
TEST(KilimParams, TransparentOnlyForTheBooleanTrue) {
  EXPECT_EQ(pack({{"transparent", true}}).palette0.w, 0);
  EXPECT_EQ(pack({{"transparent", "yes"}}).palette0.w, 1);
  EXPECT_EQ(pack({{"transparent", 1}}).palette0.w, 1);
  EXPECT_EQ(pack({{"transparent", true}}).palette1.w, 1);
}

// The loop wander's outputs 1, 2 and 4 from their definition, at progress q
// of a loop of L seconds, rate a and site b (no seed).
std::array<double, 3> wander_by_hand(double q, double L, double a, double b) {
  // Rounds a rate to whole cycles per loop, at least one, so that the motion ends where it began.
  // Rate 1.64 over 4 s is 6.56 cycles, which becomes 7.
  const auto cycles = [&](double r) { return r > 0.0001 ? std::max(1.0, std::floor(r * L + 0.5)) : 1.0; };
  const auto hash = [](double i, double s) {
    const double v = std::sin(i * 12.9898 + s) * 43758.5453;
    return v - std::floor(v);
  };
  // Smoothed value noise in -1..1. Lattice indices wrap at `period`, so x and x + period read the
  // same hashes and the loop closes; the double `fmod` keeps a negative index in range.
  const auto noise = [&](double x, double period, double s) {
    const double i = std::floor(x), f = x - i;
    const auto wrap = [&](double k) { return std::fmod(std::fmod(k, period) + period, period); };
    const double h0 = hash(wrap(i), s), h1 = hash(wrap(i + 1), s);
    return 2 * (h0 + f * f * (3 - 2 * f) * (h1 - h0)) - 1;
  };
  // The whole turns of one loop in radians. Unlike `cycles`, a rate of almost zero gives no turn
  // at all rather than one.
  const auto turn = [&](double r) { return r > 0.0001 ? cycles(r) * 2 * std::numbers::pi : 0.0; };
  const double w1 = noise(q * cycles(0.82 * a), cycles(0.82 * a), b * 37.719);
  const double w2 = noise(3.7 + q * cycles(1.37 * a), cycles(1.37 * a), (b + 17.31) * 37.719);
  // These rates are in radians per second, hence the division by 2 pi before rounding. At a = 2
  // and L = 4 the first sine makes 2 turns (1.52 rounded) and the second 1 (0.90 rounded).
  const double w4 = std::clamp(0.25 * std::sin(0.27 * b + turn(1.19 * a / (2 * std::numbers::pi)) * q) +
                                   0.45 * std::sin(turn(0.71 * a / (2 * std::numbers::pi)) * q + b),
                               -1.0, 1.0);
  return {w1, w2, w4};
}

TEST(KilimParams, AnimationWanderAndShimmer) {
  // A 4 s loop at 1.3 s: progress 0.325; speed 2, amount 0.8, site 73.
  const json values = {{"animate", true}, {"animAmount", 0.8}, {"animSpeed", 2}, {"motionLoop", 4},
                       {"paletteJitter", 0.2}, {"motifBright", 1.2}};
  const auto p = pack(values, 1.3);
  const auto [w1, w2, w4] = wander_by_hand(0.325, 4, 2, 73);
  // The 0.04 is a steady lift: with w1 at 0 the jitter would be 0.2 + 0.04 x 0.8 = 0.232.
  EXPECT_NEAR(p.style.y, std::clamp(0.2 + (w1 * 0.07 + 0.04) * 0.8, 0.0, 1.0), 1e-6) << "palette jitter";
  EXPECT_NEAR(p.zones.w, std::clamp(1.2 + (w4 * 0.06 + w2 * 0.12) * 0.8, 0.3, 1.6), 1e-6) << "motif brightness";
  EXPECT_NE(p.style.y, static_cast<float>(0.2 + 0.04 * 0.8)) << "the wander moves the jitter";
  EXPECT_NEAR(p.size.z, 1.3, 1e-6);
  EXPECT_NEAR(p.flow.x, 0.8, 1e-6) << "shimmer strength: the amount, at most 1";
  EXPECT_NEAR(p.flow.y, 0.325, 1e-6);
  EXPECT_EQ(p.flow.z, 2) << "floor(0.2 x 2 x 4 + 0.5) whole sheen passes per loop";
  EXPECT_EQ(p.flow.w, 5) << "floor(0.6 x 2 x 4 + 0.5) whole dye ticks per loop";

  // Amount 0: no shimmer, no wander, but the brightness is still held to 0.3..1.6.
  const auto still = pack({{"animate", true}, {"animAmount", 0}, {"motifBright", 2}, {"paletteJitter", 0.3}});
  EXPECT_EQ(still.flow.x, 0);
  EXPECT_EQ(still.flow.z, 1);
  EXPECT_EQ(still.zones.w, 1.6);
  EXPECT_EQ(still.style.y, 0.3);
  EXPECT_EQ(pack({{"motifBright", 2}}).zones.w, 2) << "without animation up to 2";
  // 0.2 x 0.01 x 1 + 0.5 floors to 0, which is then raised to 1.
  EXPECT_EQ(pack({{"animate", true}, {"motionLoop", 1}, {"animSpeed", 0.01}}).flow.z, 1) << "at least one pass";
}

TEST(KilimParams, FrameBlocksCarryTheSizesAndTheMoves) {
  namespace fx = qv::fx::kilim;
  // `style.w` is 1 here although `pack_params` leaves it 0, which shows that `frame_blocks` sets
  // it.
  const auto b = qv::test::edge_frame_blocks(fx::frame_blocks, fx::key_names, fx::effect_id);
  qv::test::expect_edge_frame(b, b.params, {{"size.x", 40}, {"size.y", 20}, {"style.w", 1}});
}

}  // namespace
