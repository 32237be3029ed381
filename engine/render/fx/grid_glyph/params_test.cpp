/*
 * Checks the packing on the CPU alone: JSON values become a parameter set, `pack` turns it into a
 * block, and single lanes are compared. The tables of rows hold the fallbacks, floors, clamps and
 * codes, and the last test goes through `frame_blocks` to see the frame's own sizes arrive.
 */
#include "render/fx/grid_glyph/params.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "render/fx/grid_glyph/pass.h"
#include "render/js/js.h"
#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using qv::fx::grid_glyph::key_names;

// The output is fixed at 64 x 48 and the needs-edge lane at 0, so what differs between two calls
// comes from the values or the time.
qv::blocks::GridGlyphParams packed(const json& values, double time_s = 0) {
  const qv::params::Params p = qv::params::Params::from_json(key_names, values);
  return qv::fx::grid_glyph::pack(p, {64, 48}, time_s, 0);
}

TEST(GridGlyphParams, KeyList) {
  // Spot checks on the order as well as the length: a key added ahead of "animAmount" would push
  // it from 35 to 36, and 65 is the last index of 66.
  qv::test::expect_key_list(key_names, 66, {{35, "animAmount"}, {65, "lookProfile"}});
}

TEST(GridGlyphParams, ModeCodes) {
  struct Row {
    const char* text;
    double mask, anim;
  };
  // Each text goes through both functions, so a name of one list also shows the other's answer to
  // an unknown word: "pulse" is -1 as a mask, "edges" is 0 as an animation.
  const std::vector<Row> rows = {
      {"subject", 0, 0}, {"highlights", 1, 0}, {"shadows", 2, 0}, {"midtones", 3, 0}, {"colorful", 4, 0},
      {"edges", 5, 0},   {"details", 6, 0},    {"Edges", -1, 0},  {"none", -1, 0},    {"pulse", -1, 1},
      {"shift", -1, 2},  {"morph", -1, 3},     {"combo", -1, 4},  {"", -1, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(qv::fx::grid_glyph::mask_mode_code(r.text), r.mask) << r.text;
    EXPECT_EQ(qv::fx::grid_glyph::anim_mode_code(r.text), r.anim) << r.text;
  }
}

TEST(GridGlyphParams, Packing) {
  struct Row {
    const char* why;
    json values;
    // A function per row lets each one look only at the lanes its values affect.
    std::function<void(const qv::blocks::GridGlyphParams&)> check;
  };
  const std::vector<Row> rows = {
      {"fallbacks of an empty step", json::object(),
       [](const auto& p) {
         // These are the packer's own fallbacks, not the render defaults; the cell is 16 here,
         // while the defaults draw 15-pixel cells.
         qv::test::expect_packed(p, {{"glyph0.x", 16}, {"glyph0.y", 1.5}, {"glyph0.z", 0}, {"glyph0.w", 0.1},
                                     {"glyph1.x", 0.85}, {"mask0.x", -1}, {"mask0.y", 0.15}, {"anim.x", 0},
                                     {"anim.y", 1.2}, {"anim.z", 0.6}, {"anim.w", 37}, {"bg.w", 1}, {"tone.z", 1},
                                     {"signal0.z", 1}, {"signal0.w", 1}, {"canvasCell", 16}, {"loops.x", 8},
                                     {"loops.w", 2}});
       }},
      {"cell size 0 and -5 give 4 x the pixel scale", {{"cellSize", -5}, {"__pixelScale", 2}},
       [](const auto& p) {
         // max(-5, 4 * 2) = 8, and the canvas cell divides the scale out again: 8 / 2 = 4.
         EXPECT_EQ(p.glyph0.x, 8);
         EXPECT_EQ(p.canvasCell, 4);
       }},
      {"cell size as text that does not read", {{"cellSize", "abc"}}, [](const auto& p) { EXPECT_EQ(p.glyph0.x, 16); }},
      {"stroke and spacing floors", {{"strokeWidth", 0}, {"spacing", -3}, {"__pixelScale", 0.5}},
       [](const auto& p) {
         // The stroke floor follows the scale, 0.5 * 0.5 = 0.25, while the spacing floor is a
         // plain 0.
         EXPECT_EQ(p.glyph0.y, 0.25);
         EXPECT_EQ(p.glyph0.z, 0);
       }},
      {"contrast is stored times 100", {{"contrast", 0.2}}, [](const auto& p) { EXPECT_DOUBLE_EQ(p.glyph1.z, 20); }},
      {"gamma 0 gives 1", {{"gamma", 0}}, [](const auto& p) { EXPECT_EQ(p.tone.z, 1); }},
      {"transparent: paper opacity falls back to 0", {{"transparent", true}},
       [](const auto& p) {
         // The opacity is 0 only because `backgroundOpacity` is absent from this row.
         EXPECT_EQ(p.tone.w, 1);
         EXPECT_EQ(p.bg.w, 0);
       }},
      {"transparent false and half opacity", {{"transparent", false}, {"backgroundOpacity", 0.5}},
       [](const auto& p) { EXPECT_EQ(p.bg.w, 0.5); }},
      {"speed and amount clamp", {{"animSpeed", 20}, {"animAmount", -1}, {"animMode", "combo"}},
       [](const auto& p) {
         // "combo" is code 4, speed 20 is cut to 8 and amount -1 is raised to 0.
         EXPECT_EQ(p.anim.x, 4);
         EXPECT_EQ(p.anim.y, 8);
         EXPECT_EQ(p.anim.z, 0);
       }},
      {"the look profile is on only for the number 1", {{"lookProfile", "1"}},
       [](const auto& p) { EXPECT_EQ(p.profile.x, 0); }},
      {"look profile 1", {{"lookProfile", 1}}, [](const auto& p) { EXPECT_EQ(p.profile.x, 1); }},
      {"a palette of three texts keeps the last two fallbacks", {{"palette", {"#ffffff", "#000000", "#ff0000"}}},
       [](const auto& p) {
         // Channels of 00 and ff stay exactly 0 and 1 in linear light, so these three need no
         // tolerance.
         EXPECT_EQ(p.palette0.x, 1);
         EXPECT_EQ(p.palette1.x, 0);
         EXPECT_EQ(p.palette2.x, 1);
         EXPECT_NEAR(p.palette3.x, 1, 1e-9) << "#ffd400";
         // Green b0 is 176 / 255 = 0.690 as written and about 0.434 in linear light.
         EXPECT_NEAR(p.palette4.y, 0.4341536, 1e-6) << "#0db04b";
       }},
      {"a number in the palette keeps its fallback", {{"palette", {5, "#ffffff"}}},
       [](const auto& p) {
         // 0d is 13 / 255 = 0.051, about 0.0040 once linear. The number 5 is not read as a colour,
         // and the text after it still lands in slot 1.
         EXPECT_NEAR(p.palette0.x, 0.0040, 1e-4) << "#0d0d0d";
         EXPECT_EQ(p.palette1.x, 1);
       }},
      {"colour modes and gain", {{"colorMode", "tint"}, {"emissiveGain", 99}, {"maskSoftness", -1}},
       [](const auto& p) {
         // The code of "tint" comes from the shared glyph colour modes, not from a list of this
         // effect.
         EXPECT_EQ(p.signal0.y, 3);
         EXPECT_EQ(p.signal0.z, 64);
         EXPECT_EQ(p.signal0.x, 0);
       }},
      {"mask by truthiness", {{"maskMode", "details"}, {"maskInvert", "yes"}, {"paletteMode", 1}},
       [](const auto& p) {
         // "details" is the seventh name, hence 6; the text "yes" and the number 1 both count as
         // true.
         EXPECT_EQ(p.mask0.x, 6);
         EXPECT_EQ(p.mask0.z, 1);
         EXPECT_EQ(p.mask0.w, 1);
       }},
  };
  for (const Row& r : rows) {
    // Names the row in a failure, since the checks inside the lambdas do not carry it.
    SCOPED_TRACE(r.why);
    r.check(packed(r.values));
  }
  const auto full = packed({{"cellSize", 12}}, 2.5);
  // The time goes into the block as given, without wrapping.
  EXPECT_EQ(full.size.z, 2.5);
  EXPECT_EQ(full.glyph0.x, 12);
  EXPECT_EQ(full.loops.y, 4) << "the moves walk's steps";
}

TEST(GridGlyphParams, FrameBlocksCarryTheSizesAndTheMoves) {
  namespace fx = qv::fx::grid_glyph;
  // The one place here where the needs-edge lane is seen at 1, as `packed` passes 0.
  const auto b = qv::test::edge_frame_blocks(fx::frame_blocks, fx::key_names, fx::effect_id);
  qv::test::expect_edge_frame(b, b.gg, {{"size.x", 40}, {"size.y", 20}, {"size.w", 1}});
}

}  // namespace
