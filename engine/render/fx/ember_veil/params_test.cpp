/*
 * Checks the packing by sending JSON values through pack and comparing single fields of the
 * resulting block, while zone_flag, hex_rgb and the size functions are called directly.
 * Table-driven tests loop over rows of input and expected result, and print the reason or the
 * input when a row fails. Many expected numbers repeat the defaults and limits written in
 * pack_params, so a change there has to be matched here.
 */
#include "render/fx/ember_veil/params.h"

#include <gtest/gtest.h>

#include <limits>

#include "render/node/block_testing.h"
#include "render/node/effect_kit.h"

namespace {

using nlohmann::json;
namespace ev = qv::fx::ember_veil;

// Leaves most tests to name just the keys they care about; the rest take their fallbacks on a 40 x
// 20 output at one second.
qv::blocks::EmberParams pack(const json& values, qv::Size out = {40, 20}, double time_s = 1.0) {
  return qv::test::loop_pack_of(ev::key_names, ev::pack_params, values, out, time_s);
}

TEST(EmberVeilParams, KeysAreTheCommonGroupThenTheEffectsOwn) {
  // Pins the key count and three positions, so adding, removing or reordering keys shows up here.
  qv::test::expect_key_list(ev::key_names, 63, {{0, "moves"}, {35, "animate"}, {62, "zoneShadows"}});
}

TEST(EmberVeilParams, TheRenderDefaultsPackAsTheEmptyObject) {
  // Two packs are compared: b from the effect's listed defaults and e from no keys at all. Where
  // they agree, the fallbacks in pack_params match that list; the loop length is where they
  // differ, 8 s against 5 s.
  const auto b = pack(qv::test::render_defaults("emberVeil"));
  const auto e = pack(json::object());
  EXPECT_EQ(b.lights0.x, e.lights0.x);
  EXPECT_EQ(b.glowColor.x, e.glowColor.x);
  EXPECT_DOUBLE_EQ(e.lights0.x, 9);
  EXPECT_DOUBLE_EQ(e.lights0.y, 4.2);
  EXPECT_DOUBLE_EQ(e.zones.x, 0);
  EXPECT_DOUBLE_EQ(e.zones.y, 1);
  EXPECT_DOUBLE_EQ(e.zones.z, 1);
  EXPECT_DOUBLE_EQ(e.zones.w, 0);
  EXPECT_DOUBLE_EQ(e.glowColor.x, 1);
  EXPECT_DOUBLE_EQ(e.glowColor.y, 0x21 / 255.0);
  EXPECT_DOUBLE_EQ(e.coreColor.z, 0x9b / 255.0);
  EXPECT_DOUBLE_EQ(e.hdr.x, 1) << "a missing gain is 1";
  EXPECT_DOUBLE_EQ(e.hdr.y, 5) << "no loop key in the empty object: the five-second loop";
  EXPECT_DOUBLE_EQ(b.hdr.y, 8) << "the defaults' loopDuration";
  // 0.4 / 6.2832 * 8 is 0.509, and adding 0.5 before the floor gives 1.
  EXPECT_DOUBLE_EQ(b.hdr.z, 1) << "drift 0.4 over 8 s rounds to one whole turn";
  EXPECT_DOUBLE_EQ(b.hdr.w, 57) << "floor(7.13 x 8 + 0.5)";
}

TEST(EmberVeilParams, NumbersFallBackAndClamp) {
  // A null value in a row means that the key is left out; an explicit null is tried separately
  // after the loop.
  struct Row {
    const char* why;
    json value;
    double cell;
  };
  const Row rows[] = {
      {"missing takes the default", nullptr, 9},
      {"a number is clamped up", 2, 5},
      {"and down", 90, 24},
      {"a numeric text is read", " 12 ", 12},
      {"an unreadable text is NaN: the low end", "wide", 5},
      {"an empty text is 0, clamped", "", 5},
      {"a one-element array is its element", json::array({16}), 16},
      {"an object is NaN", json::object(), 5},
  };
  for (const Row& r : rows) {
    json v = json::object();
    if (!r.value.is_null()) v["cell"] = r.value;
    EXPECT_DOUBLE_EQ(pack(v).lights0.x, r.cell) << r.why;
  }
  EXPECT_DOUBLE_EQ(pack({{"cell", nullptr}}).lights0.x, 9) << "null takes the default";
  // Unreadable text goes to the low end 0, not to the default 0.85.
  EXPECT_DOUBLE_EQ(pack({{"coverage", "x"}}).lights0.w, 0);
  EXPECT_DOUBLE_EQ(pack({{"bloomSize", 2}, {"__pixelScale", 2}}).scene.w, 4) << "the radius follows the scale";
  EXPECT_DOUBLE_EQ(pack({{"bloomSize", 2}, {"__pixelScale", 0.5}}).scene.w, 2) << "never below one pixel scale";
  // The result may fall below 5 because the minimum is scaled too, to 2.5.
  EXPECT_DOUBLE_EQ(pack({{"cell", 9}, {"__pixelScale", 0.5}}).lights0.x, 4.5);
  EXPECT_DOUBLE_EQ(pack({{"cell", 9}, {"__pixelScale", std::numeric_limits<double>::infinity()}}).lights0.x, 0) << "a non-finite cell packs as 0";
}

TEST(EmberVeilParams, SwitchesAndGain) {
  EXPECT_DOUBLE_EQ(pack({{"animate", false}}).finish.y, 0);
  // The pack is taken at one second, so a running animation would have a phase to report here.
  EXPECT_DOUBLE_EQ(pack({{"animate", false}}).frame.z, 0) << "no phase while still";
  EXPECT_DOUBLE_EQ(pack({{"animate", "false"}}).finish.y, 1) << "only the literal false stops it";
  EXPECT_DOUBLE_EQ(pack({{"animate", 0}}).finish.y, 1);
  EXPECT_DOUBLE_EQ(pack({{"transparent", "no"}}).finish.z, 1) << "a non-empty text is truthy";
  EXPECT_DOUBLE_EQ(pack({{"transparent", 0}}).finish.z, 0);
  EXPECT_DOUBLE_EQ(pack({{"emissiveGain", nullptr}}).hdr.x, 0) << "null is 0";
  EXPECT_DOUBLE_EQ(pack({{"emissiveGain", -3}}).hdr.x, 0);
  // Unlike the clamped keys, an unreadable gain becomes 1 and not its low end.
  EXPECT_DOUBLE_EQ(pack({{"emissiveGain", "bright"}}).hdr.x, 1);
  EXPECT_DOUBLE_EQ(pack({{"emissiveGain", 2.5}}).hdr.x, 2.5);
  EXPECT_DOUBLE_EQ(pack({{"drift", 0}}).hdr.z, 0) << "no drift, no weave turns";
  // 0.001 / 6.2832 is about 0.00016 turns a second, just above the 0.0001 threshold, so the
  // minimum of one turn applies.
  EXPECT_DOUBLE_EQ(pack({{"drift", 0.001}, {"loopDuration", 8}}).hdr.z, 1) << "a small drift turns once a loop";
}

TEST(EmberVeilParams, ZoneFlags) {
  struct Row {
    json value;
    double flag;
  };
  const Row rows[] = {{true, 1}, {1, 1}, {"1", 1}, {false, 0}, {0, 0}, {2, 0}, {"true", 0}, {json::array({1}), 0},
                      {json::object(), 0}};
  // The fallback of 0.5 is a result no real flag can give, so a row that wrongly took the fallback
  // would fail.
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(ev::zone_flag(&r.value, 0.5), r.flag) << r.value.dump();
  const json null_value = nullptr;
  EXPECT_DOUBLE_EQ(ev::zone_flag(&null_value, 0.5), 0.5);
  EXPECT_DOUBLE_EQ(ev::zone_flag(nullptr, 1), 1);
}

TEST(EmberVeilParams, Colours) {
  struct Row {
    json value;
    std::array<double, 3> rgb;
  };
  // The channels of "#ff2136", the fallback passed to each call in the loop.
  const std::array<double, 3> fallback{1, 0x21 / 255.0, 0x36 / 255.0};
  // The rows cover doubled digits, a missing or misplaced mark, wrong lengths, and values that are
  // not text. The number 123 is read as three digits, while 0, false and true end at the fallback.
  const Row rows[] = {
      {"#abc", {0xaa / 255.0, 0xbb / 255.0, 0xcc / 255.0}},
      {"aabbcc", {0xaa / 255.0, 0xbb / 255.0, 0xcc / 255.0}},
      {"00#ff00", {0, 1, 0}},
      {"red", fallback},
      {"", fallback},
      {"#12345", fallback},
      {false, fallback},
      {0, fallback},
      {123, {0x11 / 255.0, 0x22 / 255.0, 0x33 / 255.0}},
      {true, fallback},
  };
  for (const Row& r : rows) {
    const auto rgb = ev::hex_rgb(&r.value, "#ff2136");
    for (size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(rgb[i], r.rgb[i]) << r.value.dump();
  }
  // Neither text can be read, which leads to the last resort, white.
  const json bad = "zz";
  EXPECT_EQ(ev::hex_rgb(&bad, "nope"), (std::array<double, 3>{1, 1, 1}));
}

TEST(EmberVeilParams, TargetSizes) {
  EXPECT_EQ(ev::analysis_size({1920, 1080}), (qv::Size{1024, 576}));
  // 3 * 1024 / 4000 rounds to 1, which is then raised to 2.
  EXPECT_EQ(ev::analysis_size({4000, 3}), (qv::Size{1024, 2})) << "the short side is at least 2";
  EXPECT_EQ(ev::analysis_size({640, 480}), (qv::Size{640, 480}));
  // One pixel still needs one whole cell, so the extra 9 columns and 5 rows give 10 and 6.
  EXPECT_EQ(ev::table_size({1, 1}, 9), (qv::Size{10, 6}));
  EXPECT_EQ(ev::table_size({40, 20}, 9), (qv::Size{14, 8}));
  EXPECT_EQ(ev::table_size({40, 20}, 0), (qv::Size{49, 25})) << "a cell packed as 0 reads as 1";
  EXPECT_EQ(ev::bloom_size({1, 1}), (qv::Size{1, 1}));
  // Both sides are rounded down: 41 / 4 to 10 and 22 / 4 to 5.
  EXPECT_EQ(ev::bloom_size({41, 22}), (qv::Size{10, 5}));
}

}  // namespace
