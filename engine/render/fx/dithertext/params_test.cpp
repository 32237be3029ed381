/*
 * Checks the parameter readers and block packers by value, without drawing anything. Parameters
 * are plain JSON objects, either bare, to reach a reader's own fallback, or laid over the effect's
 * render defaults by with(). Several tests run a table of rows and put the row's reason or value
 * into the failure message. They go from the phrase and the letters record through requests,
 * dither and motion to the two packed blocks, whose fields are compared by position.
 */
#include "render/fx/dithertext/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/node/block_testing.h"
#include "render/node/effect_kit.h"


namespace qv::fx::dithertext {
namespace {

using nlohmann::json;

// Turns a block vector into an array, so that EXPECT_EQ can compare it whole.
std::array<double, 2> arr(const blocks::V2& v) { return {v.x, v.y}; }
std::array<double, 4> arr(const blocks::V4& v) { return {v.x, v.y, v.z, v.w}; }

json defaults() { return qv::test::render_defaults("dithertext"); }

// Replaces whole top-level keys; a nested value is not merged. The argument is a copy with a name,
// so items() has an object that lives through the loop.
json with(json over) {
  json j = defaults();
  for (auto& [k, v] : over.items()) j[k] = v;
  return j;
}

// Bare objects leave out the defaults, since a default "text" would hide the absent case. The
// wide-space literal is split before B and C because both are hex digits, and the escape in front
// would otherwise swallow them.
TEST(DithertextParamsTest, Phrase) {
  struct Row {
    json params;
    std::string phrase;
    const char* why;
  } rows[] = {
      {json::object(), std::string(default_phrase), "absent"},
      {{{"text", nullptr}}, std::string(default_phrase), "null"},
      {{{"text", "   "}}, " ", "only spaces"},
      {{{"text", 12.5}}, "12.5", "a number"},
      {{{"text", json::array({"a b", "c"})}}, "ab,c", "an array"},
      {{{"text", "A\xE3\x80\x80" "B\xC2\xA0" "C"}}, "ABC", "wide white space"},
  };
  for (const Row& r : rows) EXPECT_EQ(resolve_phrase(r.params), r.phrase) << r.why;
}

// Covers the switch and the record together, as they can differ: "Screen" turns the engine on
// although the tone read from it is "whole".
TEST(DithertextParamsTest, LettersRecordAndSwitch) {
  struct Row {
    json params;
    bool on;
    std::string tone, shape;
    std::optional<std::string> mask;
    const char* why;
  } rows[] = {
      {defaults(), false, "whole", "square", std::nullopt, "render defaults keep the classic program"},
      {with({{"altText", "   "}}), false, "whole", "square", std::nullopt, "a blank second phrase"},
      {with({{"hiddenText", "x"}}), true, "whole", "square", "x", "a hidden word"},
      {with({{"letterTone", "Screen"}}), true, "whole", "square", std::nullopt, "an unknown but truthy tone"},
      {with({{"letterTone", "strikes"}}), true, "strikes", "square", std::nullopt, "strikes"},
      {with({{"cellShape", "type"}}), true, "whole", "type", std::nullopt, "typewriter cells"},
      {with({{"layout", "headline"}, {"text", "  "}}), true, "whole", "square", std::string(default_phrase),
       "a headline of spaces masks the default phrase"},
      {with({{"layout", "headline"}, {"text", " Big News "}, {"hiddenText", "x"}}), true, "whole", "square",
       "Big News", "the headline's text wins over the hidden word"},
      {with({{"mode", "all"}}), true, "whole", "square", std::nullopt, "all cells"},
      {with({{"ditherStyle", "bluenoise"}}), true, "whole", "square", std::nullopt, "blue noise"},
      {with({{"colorMode", "channels"}}), true, "whole", "square", std::nullopt, "channels"},
      {with({{"turnByPicture", "0.5"}}), true, "whole", "square", std::nullopt, "a turn given as text"},
      {with({{"letterTone", 0}}), false, "whole", "square", std::nullopt, "a falsy tone"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(letters_engine_on(r.params), r.on) << r.why;
    const Letters l = Letters::of(r.params);
    EXPECT_EQ(l.tone, r.tone) << r.why;
    EXPECT_EQ(l.shape, r.shape) << r.why;
    EXPECT_EQ(l.mask_text, r.mask) << r.why;
  }
  // A falsy family, here 0, gets the default font instead of the text "0".
  EXPECT_EQ(Letters::of(json{{"fontFamily", 0}}).font_family, default_font);
  EXPECT_EQ(Letters::of(json{{"fontFamily", "Serif"}}).font_family, "Serif");
  EXPECT_EQ(Letters::of(json{{"altText", "x y"}}).second, "xy");
}

// Phrase lengths count characters, so an emoji or a combining mark is one
// glyph of the atlas and one of the phrase.
TEST(DithertextParamsTest, RequestsCountCharacters) {
  // A screen tone and a hidden word together give the longest request list, four pictures.
  const json p = with({{"text", "A\xF0\x9F\x98\x80" "e\xCC\x81"}, {"altText", "\xF0\x9F\x8C\x8D"},
                       {"letterTone", "screen"}, {"hiddenText", "hi"}});
  const Letters l = Letters::of(p);
  const auto requests = l.requests({64, 32});
  ASSERT_EQ(requests.size(), 4u);
  // The second phrase's glyph comes last and is not part of the phrase length: five glyphs,
  // phraseLen 4.
  const json atlas = {{"glyphs", {"A", "\xF0\x9F\x98\x80", "e", "\xCC\x81", "\xF0\x9F\x8C\x8D"}}, {"fontFamily", default_font}};
  EXPECT_EQ(requests[0], (json{{"kind", "dithertext.screen"}, {"atlas", atlas}, {"phraseLen", 4}, {"tone", "screen"},
                               {"shape", "square"}}));
  EXPECT_EQ(requests[1]["kind"], "dithertext.info");
  EXPECT_EQ(requests[2], (json{{"kind", "dithertext.mask"}, {"text", "hi"}, {"width", 64}, {"height", 32},
                               {"fontFamily", default_font}, {"atlas", atlas}}));
  EXPECT_EQ(requests[3], (json{{"kind", "dithertext.noise"}}));
  // The slots must name the positions checked above; the two are worked out by separate code.
  const RequestSlots s = l.slots();
  EXPECT_EQ(s.screen, 0u);
  EXPECT_EQ(s.info, 1u);
  EXPECT_EQ(s.mask, 2u);
  EXPECT_EQ(s.noise, 3u);

  const Letters plain = Letters::of(with({{"letterTone", "fill"}}));
  EXPECT_EQ(plain.requests({8, 8}).size(), 2u) << "info and noise only";
  EXPECT_EQ(plain.slots().info, 0u);
  EXPECT_EQ(plain.slots().noise, 1u);

  // The atlas and the host requests have to list the same glyphs; a difference would shift the
  // glyph indices between them.
  EXPECT_EQ(atlas_request(p)["glyphs"], atlas["glyphs"]) << "the second phrase joins the atlas with the engine on";
  EXPECT_EQ(atlas_request(with({{"text", "ab"}, {"altText", "cd"}, {"hiddenText", ""}}))["glyphs"],
            json({"a", "b", "c", "d"}));
  // With the engine off the atlas holds the phrase alone.
  EXPECT_EQ(atlas_request(with({{"text", "ab"}}))["glyphs"], json({"a", "b"}));
  const json request = atlas_request(json::object());
  EXPECT_EQ(request["tileSize"], 128);
  EXPECT_EQ(request["weight"], 700);
  EXPECT_EQ(request["layout"], "center");
  EXPECT_EQ(request["fontFamily"], default_font);
}

TEST(DithertextParamsTest, DitherBlockStyleAndTone) {
  struct PixelRow {
    json value;
    double ps, output, document;
  } pixels[] = {{2, 2, 2, 1}, {0.3, 1, 1, 1}, {100, 1, 32, 32}, {"abc", 1, 1, 1}, {3, 1, 3, 3}, {2.5, 1, 3, 3}};
  // Worked rows: 2 at scale 2 is 1 document pixel, so 2 output pixels; 0.3 is raised to 1; 2.5
  // rounds up to 3.
  for (const PixelRow& r : pixels) {
    const DitherPixel d = dither_pixel(json{{"ditherPixelSize", r.value}}, r.ps);
    EXPECT_EQ(d.output, r.output) << r.value.dump();
    EXPECT_EQ(d.document, r.document) << r.value.dump();
  }
  EXPECT_EQ(dither_style(json{{"ditherStyle", "bayer8"}}), 2);
  EXPECT_EQ(dither_style(json{{"ditherStyle", "bluenoise"}}), 5);
  // Names are case-sensitive, so this one falls back to "bayer4".
  EXPECT_EQ(dither_style(json{{"ditherStyle", "Bayer8"}}), 1);
  EXPECT_EQ(dither_style(json::object()), 1);

  EXPECT_EQ(tone_row(json{{"textThreshold", 5}})[3], 3.8);
  // A number written as text is not accepted by tone_row, so the threshold here and the gamma
  // below fall back to 0 and 1.
  EXPECT_EQ(tone_row(json{{"textThreshold", "0.5"}})[3], 0);
  EXPECT_EQ(tone_row(json{{"contrast", 0.2}, {"gamma", "2"}}), (std::array<double, 4>{0, 20, 1, 0}));
}

// Rows that leave the speed out expect phase 0.5 from the default speed, and the row with an
// unreadable one expects 0. A row without a known mode expects mode 0, "off".
TEST(DithertextParamsTest, DitherMotion) {
  struct Row {
    json params;
    double mode, phase, scale, angle;
    const char* why;
  } rows[] = {
      {{{"ditherMotionMode", "sparkle"}}, 4, 0.5, 4, std::numbers::pi / 4, "sparkle, defaults"},
      {{{"ditherMotionMode", 3}}, 0, 0.5, 4, std::numbers::pi / 4, "a number is no mode"},
      {{{"ditherMotionSpeed", "abc"}}, 0, 0, 4, std::numbers::pi / 4, "an unreadable speed stops the phase"},
      {{{"ditherMotionScale", "abc"}}, 0, 0.5, 0.5, std::numbers::pi / 4, "an unreadable scale"},
      {{{"ditherMotionScale", 20}, {"ditherMotionAngle", 90}}, 0, 0.5, 12, std::numbers::pi / 2, "clamped scale"},
  };
  for (const Row& r : rows) {
    // Speed 0.8 over a 5 s loop: 4 cycles, so 0.625 s is half way through one.
    const auto b = dither_motion_block(r.params, false, 0.625, 0);
    EXPECT_EQ(b.m0.x, r.mode) << r.why;
    EXPECT_NEAR(b.m0.z, r.phase, 1e-12) << r.why;
    EXPECT_EQ(b.m0.w, r.scale) << r.why;
    EXPECT_NEAR(b.m1.x, r.angle, 1e-12) << r.why;
  }
  // The phase is 0.125 / 5 * 10 = 0.25 of a cycle.
  const auto text_speed = dither_motion_block(json{{"ditherMotionSpeed", "2"}}, false, 0.125, 0);
  EXPECT_NEAR(text_speed.m0.z, 0.25, 1e-12) << "speed 2 from a text: 10 cycles";
  const auto null_speed = dither_motion_block(json{{"ditherMotionSpeed", nullptr}}, false, 0.625, 0);
  EXPECT_NEAR(null_speed.m0.z, 0.5, 1e-12) << "null speed is the default 0.8";
  const auto d = dither_motion_block(json::object(), false, 0, 0);
  qv::test::expect_packed(d, {{"m0.y", 0.65}, {"m1.y", 0.65}, {"m1.z", 0.5}, {"m1.w", 0.3}, {"m2.x", 0.25},
                              {"m2.y", 0.25}});
}

TEST(DithertextParamsTest, ClassicBlock) {
  // The default phrase has 34 characters, repeats included, and 6 x 6 tiles hold them.
  const AtlasGrid atlas{6, 6, 34};
  const json p = defaults();
  const FrameClock clock = frame_clock(p, false, 1.25, 0);
  const auto b = pack_classic(p, {96, 60}, atlas, clock, 0);
  EXPECT_EQ(arr(b.resolution), (std::array<double, 2>{96, 60}));
  EXPECT_EQ(arr(b.grid), (std::array<double, 2>{8, 5})) << "12-pixel cells";
  EXPECT_EQ(arr(b.cell), (std::array<double, 2>{12, 0}));
  // Not foreground mode, "bayer4", not inverted, and a dither block of 2 output pixels.
  EXPECT_EQ(arr(b.style), (std::array<double, 4>{0, 1, 0, 2}));
  EXPECT_EQ(arr(b.atlas), (std::array<double, 4>{6, 6, 34, 34}));
  EXPECT_EQ(b.hdr.z, 0.14);
  EXPECT_NEAR(b.hdr.w, 0.25, 1e-12);
  EXPECT_EQ(b.anim.w, 2) << "multi";

  // Cells at pixel scale 2: 12 / 2 = 6 document pixels, 12 output pixels.
  const auto scaled = pack_classic(with({{"__pixelScale", 2}, {"cellSize", 12}}), {96, 60}, atlas, clock, 0);
  EXPECT_EQ(scaled.cell.x, 12);
  const auto tiny = pack_classic(with({{"cellSize", "abc"}}), {96, 60}, atlas, clock, 0);
  EXPECT_EQ(tiny.cell.x, 1) << "an unreadable cell size";
  // The cell itself stays 1, but the grid divides by at least 4: 96 / 4 = 24 and 60 / 4 = 15.
  EXPECT_EQ(arr(tiny.grid), (std::array<double, 2>{24, 15})) << "cells never below 4 pixels";
  // The computed quotient may land just beside 3, and floor alone could then give 2.
  EXPECT_EQ(grid_count(100, 100.0 / 3, 1), 3) << "a quotient within 1e-9 of whole rounds";

  // Speed 0 must not be lifted to the one tick that a running rate gets at least.
  const FrameClock frozen = frame_clock(with({{"animSpeed", 0}}), false, 0, 0);
  EXPECT_EQ(frozen.swap_ticks, 0);
  EXPECT_EQ(frozen.blink_ticks, 0);
  const FrameClock ticking = frame_clock(with({{"animSpeed", 1}}), false, 0, 0);
  EXPECT_EQ(ticking.swap_ticks, 5) << "0.9 x 5 s";
  EXPECT_EQ(ticking.blink_ticks, 8) << "1.6 x 5 s";
}

TEST(DithertextParamsTest, LettersBlock) {
  const AtlasGrid atlas{4, 3, 10};
  const json p = with({{"cellShape", "type"}, {"letterTone", "states"}, {"altText", "xy"}, {"spacing", 2}});
  const auto b = pack_letters(p, {64, 48}, atlas, frame_clock(p, false, 0, 0), {28, 9, 72, 110}, 7920);
  // The width is floor(12 * 72 / 110 + 0.5) = 8; the spacing of 2 is then taken off both width and
  // height, leaving 6 x 10.
  EXPECT_EQ(arr(b.cell), (std::array<double, 4>{8, 12, 6, 10})) << "type cells of a 12-pixel cell size";
  // Columns and rows divide by different cell sides: 64 / 8 = 8 and 48 / 12 = 4.
  EXPECT_EQ(b.grid.x, 8);
  EXPECT_EQ(b.grid.y, 4);
  EXPECT_EQ(b.style.w, 3) << "states";
  // The phrase length 34 and the second length 2 are stored apart, while the atlas count of 10 is
  // not written.
  EXPECT_EQ(arr(b.atlas), (std::array<double, 4>{4, 3, 34, 2}));
  EXPECT_EQ(arr(b.region), (std::array<double, 4>{28, 9, 72, 110}));
  EXPECT_EQ(arr(b.screen), (std::array<double, 4>{4, 7920, 1, 0}));
  EXPECT_EQ(b.ink.z, 1) << "light ink on the black plate";
  EXPECT_EQ(b.look.z, 0) << "no hidden word";
  // An empty clock is enough, as the checks on these two blocks read no time value.
  const auto channels = pack_letters(with({{"colorMode", "channels"}}), {8, 8}, atlas, {}, {0, 0, 128, 128}, 1);
  EXPECT_EQ(channels.ink.y, 4);
  const auto odd = pack_letters(with({{"colorMode", "sepia"}}), {8, 8}, atlas, {}, {0, 0, 128, 128}, 1);
  EXPECT_EQ(odd.ink.y, 2) << "an unknown colour mode is multi";
  EXPECT_EQ(odd.screen.z, 0) << "square cells of the whole tone start rows in order";
}


TEST(DithertextParamsTest, UnitKeysReadTheScriptsNumber) {
  // "cellGlow", "paletteMarch" and "turnByPicture" read a value the same way:
  // the script's Number, clamped to 0..1, 0 when not finite.
  struct Row {
    json value;
    double expect;
  };
  // The ends are clamped, 3 to 1 and -1 to 0; true reads as 1, and null and "abc" end at 0.
  const Row rows[] = {{0.5, 0.5}, {"0.5", 0.5}, {" 0.25 ", 0.25}, {"abc", 0}, {true, 1}, {3, 1}, {-1, 0}, {nullptr, 0}};
  const AtlasGrid atlas{4, 3, 10};
  for (const Row& r : rows) {
    const json p = with({{"cellGlow", r.value}, {"paletteMarch", r.value}, {"turnByPicture", r.value}});
    // cellGlow is written by both packers, paletteMarch only by the classic one and turnByPicture
    // only by the letters one, so both blocks are needed.
    const auto classic = pack_classic(p, {64, 48}, atlas, frame_clock(p, false, 0, 0), 0);
    const auto letters = pack_letters(p, {64, 48}, atlas, frame_clock(p, false, 0, 0), {0, 0, 128, 128}, 1);
    EXPECT_EQ(classic.hdr.y, r.expect) << "cellGlow " << r.value;
    EXPECT_EQ(classic.ink.z, r.expect) << "paletteMarch " << r.value;
    EXPECT_EQ(letters.screen.w, r.expect) << "cellGlow " << r.value;
    EXPECT_EQ(letters.look.w, r.expect) << "turnByPicture " << r.value;
  }
}

}  // namespace
}  // namespace qv::fx::dithertext
