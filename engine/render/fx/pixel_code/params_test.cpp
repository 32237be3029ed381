/*
 * Checks the parameter functions by feeding small JSON objects through them and comparing the
 * numbers that come out. Most tests walk a table whose `why` text is printed on failure, so a
 * failing row can be told from its neighbours. Values that reach the composite block go through
 * `packed`, which fixes the output size, atlas and analysis grid, leaving the settings and the
 * time as the variables. Exact comparison is used where the result is a plain number, and a
 * tolerance of 1e-12 where a colour curve or a clock is involved.
 */
#include "render/fx/pixel_code/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
namespace pc = qv::fx::pixel_code;

// Goes through the effect's own key list, so the tests read settings by the same keys as the
// packers.
qv::params::Params params_of(const json& values) { return qv::params::Params::from_json(pc::key_names, values); }

// The output is 64 x 48 with a 4 x 3 atlas of 11 glyphs, whatever character set a test picks. The
// document loop is on only for a positive `loop_s`; the tests here leave it at 0. The two 3s are
// the analysis grid's columns and rows, and the last 0 is the edge flag.
qv::blocks::PixelCodeParams packed(const json& values, double time_s = 0, double loop_s = 0) {
  return pc::pack_params(params_of(values), 64, 48, {4, 3, 11}, loop_s > 0, loop_s, 3, 3, time_s, 0);
}

// Pins the size of the list and the places of two keys. Adding, removing or renaming a key can
// shift these positions, and the numbers must then be updated with it.
TEST(PixelCodeParams, KeyList) {
  qv::test::expect_key_list(pc::key_names, 70, {{35, "accentA"}, {69, "transparent"}});
  qv::test::expect_sorted_keys(pc::key_names, 35, 70);
}

// The rows separate the two steps of the cell: first the division by the pixel scale with rounding
// and the minimum of 4, then the multiplication back. With size 3 and scale 0.5 that is 6, then 3,
// and 100 / 3 rounds up to 34 columns. Cells come out as whole numbers here, so exact comparison
// holds.
TEST(PixelCodeParams, Grid) {
  struct Row {
    json values;
    double width, height, cell, columns, rows;
    const char* why;
  } rows[] = {
      {{{"cellSize", 22}}, 1920, 1080, 22, 88, 50, "ceil(1080 / 22) rows"},
      {{{"cellSize", 0}}, 100, 100, 22, 5, 5, "zero is not a cell: 22, not 4"},
      {{{"cellSize", -3}}, 100, 100, 22, 5, 5, "negative: 22"},
      {{{"cellSize", "wide"}}, 100, 100, 22, 5, 5, "not a number: 22"},
      {{{"cellSize", 3}}, 100, 100, 4, 25, 25, "raised to 4"},
      {{{"cellSize", 9.5}}, 100, 100, 10, 10, 10, "rounded half up"},
      {{{"cellSize", 10}, {"__pixelScale", 2}}, 100, 50, 10, 10, 5, "5 document pixels, times the scale"},
      {{{"cellSize", 3}, {"__pixelScale", 0.5}}, 100, 50, 3, 34, 17, "6 document pixels, times 0.5"},
      {{{"cellSize", 22}}, 0, 0, 22, 1, 1, "an empty picture keeps one cell"},
  };
  for (const Row& r : rows) {
    const pc::Grid g = pc::grid_of(params_of(r.values), r.width, r.height);
    EXPECT_EQ(g.cell, r.cell) << r.why;
    EXPECT_EQ(g.columns, r.columns) << r.why;
    EXPECT_EQ(g.rows, r.rows) << r.why;
  }
  // 3 / 2 is 1.5, which rounds to 2 and is raised to 4; 30 / 4 is 7.5, so 8 columns. grid_of would
  // multiply the cell by the scale again and give 8.
  const pc::Grid canvas = pc::canvas_grid_of(params_of({{"cellSize", 3}, {"__pixelScale", 2}}), 30, 30);
  EXPECT_EQ(canvas.cell, 4) << "below 4 raster pixels is raised to 4 at other rasters";
  EXPECT_EQ(canvas.columns, 8);
}

// Each row runs through both overloads, the parameter form and the plain object form, because the
// atlas request uses the second and pack_params the first. If they disagreed, the atlas and the
// packed count would describe different sets.
TEST(PixelCodeParams, CharacterSets) {
  struct Row {
    json values;
    std::string ramp;
    const char* why;
  } rows[] = {
      {json::object(), "01XSG8>+-", "absent: the matrix set"},
      {{{"charSet", "matrix"}}, "01XSG8>+-", "the default set"},
      {{{"charSet", "binary"}}, "01", ""},
      {{{"charSet", "minimal"}}, "0X", ""},
      {{{"charSet", "symbols"}}, "+-*/=#$%&@", ""},
      {{{"charSet", "detailed"}}, "01XS8G0Bx+=*", ""},
      {{{"charSet", "alpha"}}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", ""},
      {{{"charSet", "Binary"}}, "01XSG8>+-", "names match exactly"},
      {{{"charSet", "custom"}, {"customChars", "  AB  "}}, "AB", "trimmed"},
      {{{"charSet", "custom"}, {"customChars", "   "}}, "0X", "spaces only"},
      {{{"charSet", "custom"}, {"customChars", 0}}, "0X", "the number 0 is not truthy"},
      {{{"charSet", "custom"}, {"customChars", 7}}, "7", "a number as its text"},
      {{{"charSet", "custom"}, {"customChars", 1.5e-7}}, "1.5e-7", "a small number as the script writes it"},
      {{{"charSet", "custom"}, {"customChars", true}}, "true", "true as its text"},
      {{{"charSet", "custom"}}, "0X", "absent"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(pc::ramp_of(params_of(r.values)), r.ramp) << r.why;
    EXPECT_EQ(pc::ramp_of(r.values), r.ramp) << r.why << " (object form)";
  }
  const std::vector<std::string> glyphs = pc::glyphs_of(params_of(json::object()));
  // Nine characters of the default set plus the two dots, so the dots sit at indices 9 and 10.
  ASSERT_EQ(glyphs.size(), 11u);
  EXPECT_EQ(glyphs[9], "\u00b7");
  EXPECT_EQ(glyphs[10], ".");
  const auto p = packed(json::object());
  EXPECT_EQ(p.style.w, 9);
  EXPECT_EQ(p.plate.z, 9) << "the first dot glyph follows the set";
  // Each of these two letters takes two bytes in UTF-8, so counting bytes would give 4.
  EXPECT_EQ(packed({{"charSet", "custom"}, {"customChars", "\u00e9\u00e8"}}).style.w, 2) << "characters, not bytes";

  const json request = pc::atlas_request({{"charSet", "binary"}, {"fontFamily", ""}});
  EXPECT_EQ(request, (json{{"fontFamily", "JetBrains Mono, SFMono-Regular, Consolas, monospace"},
                           {"glyphs", {"0", "1", "\u00b7", "."}},
                           {"layout", "center"},
                           {"tileSize", 96},
                           {"weight", 700}}));
  EXPECT_EQ(pc::atlas_request({{"fontFamily", "Menlo"}})["fontFamily"], "Menlo");
}

// The fallback has three different channels, so a fallback returned in the wrong order would fail
// as well.
TEST(PixelCodeParams, ColourTexts) {
  const pc::Rgb fallback{0.5, 0.25, 0.125};
  struct Row {
    json value;
    pc::Rgb want;
    const char* why;
  } rows[] = {
      {"#ff8000", {1, 128 / 255.0, 0}, "six digits"},
      {"  ff8000 ", {1, 128 / 255.0, 0}, "trimmed, no #"},
      {"#ABC", {0xAA / 255.0, 0xBB / 255.0, 0xCC / 255.0}, "three digits doubled"},
      {"##abc", fallback, "only one # is cut"},
      {"#abcd", fallback, "four characters"},
      {"#gg0000", fallback, "not hex"},
      {5, fallback, "not a text"},
      {nullptr, fallback, "null"},
  };
  // The row with nullptr holds a JSON null behind a valid pointer; the check after the loop passes
  // a null pointer, which is a separate case.
  for (const Row& r : rows) {
    const pc::Rgb got = pc::hex_to_srgb(&r.value, fallback);
    for (size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(got[i], r.want[i]) << r.why;
  }
  EXPECT_EQ(pc::hex_to_srgb(nullptr, fallback), fallback);
}

// The expected 22, 7 and 4 come straight from the grid passed in, which is not derived from the
// picture size. The band's first number follows the shorter side: 64 x 0.04 is 2.56, which rounds
// to 3, and 30 gives 1.2, raised to 2.
TEST(PixelCodeParams, Analysis) {
  struct Row {
    json values;
    double width, height;
    std::array<double, 4> mask, tone, band;
    const char* why;
  } rows[] = {
      {json::object(), 1920, 1080, {5, 0.02, 0, 4}, {1, 0, 0, 0}, {43, 1, 0, 0}, "fallbacks; band 43"},
      {{{"maskMode", "Subject"}}, 30, 30, {5, 0.02, 0, 4}, {1, 0, 0, 0}, {2, 1, 0, 0}, "capital S is subject; band 2"},
      {{{"maskMode", "none"}, {"maskInvert", 0}}, 64, 64, {0, 0.02, 0, 4}, {1, 0, 0, 0}, {3, 1, 0, 0}, "0 is off"},
      {{{"maskMode", "edges"}, {"maskInvert", "no"}, {"maskThreshold", 0.3}}, 64, 64, {6, 0.3, 1, 4}, {1, 0, 0, 0},
       {3, 1, 0, 0}, "a text is truthy"},
      {{{"gamma", 0}, {"contrast", 12}, {"brightness", -5}, {"transparent", "false"}}, 64, 64, {5, 0.02, 0, 4},
       {0.0001, 12, -5, 1}, {3, 1, 0, 0}, "gamma at least 0.0001; the text false is truthy"},
  };
  for (const Row& r : rows) {
    const auto a = pc::pack_analysis(params_of(r.values), {22, 7, 4}, r.width, r.height);
    EXPECT_EQ((std::array<double, 4>{a.size.x, a.size.y, a.size.z, a.size.w}),
              (std::array<double, 4>{r.width, r.height, 22, 7}))
        << r.why;
    EXPECT_EQ((std::array<double, 4>{a.mask.x, a.mask.y, a.mask.z, a.mask.w}), r.mask) << r.why;
    EXPECT_EQ((std::array<double, 4>{a.tone.x, a.tone.y, a.tone.z, a.tone.w}), r.tone) << r.why;
    EXPECT_EQ((std::array<double, 4>{a.band.x, a.band.y, a.band.z, a.band.w}), r.band) << r.why;
  }
  // Only the cell matters for this number, so the settings can be left out: 130 / 64 is just over
  // 2 and rounds up to 3.
  EXPECT_EQ(pc::pack_analysis(params_of({}), {130, 1, 1}, 64, 64).band.y, 3) << "stride ceil(130 / 64)";
}

TEST(PixelCodeParams, Colours) {
  // The green accent is set to show that mono ignores it; the other two accents and the glow must
  // be the foreground's red too.
  const auto mono = packed({{"colorMode", "mono"}, {"foreground", "#ff0000"}, {"accentA", "#00ff00"}});
  for (const auto& c : {mono.accentA, mono.accentB, mono.accentC, mono.glow}) {
    EXPECT_DOUBLE_EQ(c.x, 1);
    EXPECT_DOUBLE_EQ(c.y, 0);
  }
  const auto multi = packed({{"colorMode", "multi"}, {"foreground", "#ffffff"}, {"accentA", "#000000"}});
  EXPECT_DOUBLE_EQ(multi.fg.x, 1) << "white box stays white";
  // A black accent keeps 68% of 0 and takes 32% of the white foreground. The mix happens before
  // the curve, hence linear_of(0.32) and not 0.32.
  EXPECT_NEAR(multi.accentA.x, qv::test::linear_of(0.32), 1e-12);
  const auto box = packed({{"colorMode", "multi"}, {"foreground", "#000000"}});
  EXPECT_NEAR(box.fg.x, qv::test::linear_of(0.5), 1e-12) << "(F + 1) / 2";

  // 0xae / 255 is about 0.682 and the numeric fallback is 0.68, so the tight tolerance tells the
  // two divider paths apart.
  EXPECT_NEAR(packed({{"dividerColor", ""}}).divider.x, qv::test::linear_of(0xae / 255.0), 1e-12)
      << "empty reads #aebfde";
  EXPECT_NEAR(packed({{"dividerColor", 5}}).divider.x, qv::test::linear_of(0.68), 1e-12) << "a number: the fallback";
  const auto glow = packed({{"foreground", "#808080"}});
  EXPECT_NEAR(glow.glow.x, qv::test::linear_of(128 / 255.0), 1e-12) << "no glow colour: the foreground";
  EXPECT_DOUBLE_EQ(glow.glow.w, 0);
  const auto fallback = packed(json::object());
  EXPECT_DOUBLE_EQ(fallback.fg.x, 1) << "foreground falls back to white";
  EXPECT_NEAR(fallback.bgInner.x, qv::test::linear_of(0.04 * 1.15), 1e-12);
  EXPECT_NEAR(fallback.bgInner.z, qv::test::linear_of(0.19 * 1.3), 1e-12);
  EXPECT_DOUBLE_EQ(fallback.bgInner.w, 1);
  EXPECT_DOUBLE_EQ(fallback.bgOuter.w, 2);

  // The backdrop shades are products of the background, so black has to give exactly 0.
  const auto black = packed({{"background", "#000000"}});
  EXPECT_EQ(black.bgInner.x + black.bgInner.y + black.bgInner.z + black.bgOuter.x + black.bgOuter.z, 0);
  const auto white = packed({{"background", "#ffffff"}, {"transparent", true}});
  EXPECT_DOUBLE_EQ(white.bgInner.z, 1) << "clamped";
  EXPECT_NEAR(white.bgOuter.x, qv::test::linear_of(0.45), 1e-12);
  // Blue is scaled by 0.55 in the outer shade, against 0.45 for red, so both channels are checked.
  EXPECT_NEAR(white.bgOuter.z, qv::test::linear_of(0.55), 1e-12);
  EXPECT_DOUBLE_EQ(white.bgInner.w, 0) << "transparent drops the backdrop";
  EXPECT_DOUBLE_EQ(white.blocks.w, 1);
}

// The figures avoid whole products so that rounding is tested: 5 x 4.9 x 1.36 is 33.32, giving 33
// steps, and 5 x 2.2 x 1.36 is 14.96, giving 15 deals.
TEST(PixelCodeParams, AnimationAndNumbers) {
  const json base = {{"animate", true}, {"flickerRate", 4.9}, {"speed", 1.36}, {"blockFlow", 2.2},
                     {"loopDuration", 5}};
  // Time is the phase times the 5 seconds of "loopDuration". The seeds are 0, 8, 16 and 32, the
  // last being the highest that 33 steps allow.
  for (double phase : {0.0, 0.25, 0.5, 0.99}) {
    const auto p = packed(base, phase * 5);
    EXPECT_DOUBLE_EQ(p.blocks.z, std::floor(33 * phase)) << "33 deals a loop at phase " << phase;
    EXPECT_DOUBLE_EQ(p.blocks.y, 15) << "floor(5 x 2.2 x 1.36 + 0.5)";
    EXPECT_NEAR(p.size.w, phase, 1e-12);
  }
  auto still = base;
  still["animate"] = false;
  // Time 2 lies well inside the loop, at step 13 if the flicker ran, so a 0 here comes from
  // "animate" being off and not from the start of the loop.
  EXPECT_EQ(packed(still, 2).blocks.z, 0);
  EXPECT_EQ(packed(still, 2).blocks.y, 0);
  EXPECT_EQ(packed({{"flickerRate", 4.9}, {"speed", 1}}, 2).blocks.z, 0) << "animate absent is off";

  EXPECT_DOUBLE_EQ(packed({{"blockVariety", 0.25}}).blocks.x, 0.5);
  EXPECT_DOUBLE_EQ(packed({{"blockVariety", 2}}).blocks.x, 1);
  const auto fallbacks = packed(json::object());
  EXPECT_DOUBLE_EQ(fallbacks.grid.z, 0);
  EXPECT_DOUBLE_EQ(fallbacks.grid.w, 1);
  EXPECT_DOUBLE_EQ(fallbacks.style.x, 0.95);
  EXPECT_DOUBLE_EQ(fallbacks.style.z, 0.14);
  // At scale 1 the default pattern size 14 is above the minimum of 6 and passes unchanged.
  EXPECT_DOUBLE_EQ(fallbacks.plate.x, 14);
  EXPECT_DOUBLE_EQ(fallbacks.plate.y, 0);
  EXPECT_DOUBLE_EQ(fallbacks.hdr.x, 1);
  EXPECT_DOUBLE_EQ(fallbacks.hdr.y, 0.78);
  EXPECT_DOUBLE_EQ(fallbacks.atlas.w, 0.95);
  EXPECT_DOUBLE_EQ(fallbacks.atlas.z, 11);
  EXPECT_DOUBLE_EQ(fallbacks.grid.x, 3) << "columns from the analysis grid";
  // Most values lie outside their range, so each check below shows a limit: the gain stops at 64,
  // the glow at 2, the thickness at 0 and the opacity at 1. Pattern size 3 is raised to 6 x 2 in
  // output pixels, which is 6 after dividing by the scale.
  const auto scaled = packed({{"bgPatternSize", 3}, {"__pixelScale", 2}, {"emissiveGain", 99},
                              {"glowStrength", 3}, {"dividerThickness", -1}, {"opacityMax", 2}});
  EXPECT_DOUBLE_EQ(scaled.plate.x, 12) << "at least 6 x pixel scale";
  EXPECT_DOUBLE_EQ(scaled.hdr.z, 6);
  EXPECT_DOUBLE_EQ(scaled.hdr.w, 2);
  EXPECT_DOUBLE_EQ(scaled.hdr.x, 64);
  EXPECT_DOUBLE_EQ(scaled.glow.w, 2);
  EXPECT_DOUBLE_EQ(scaled.style.y, 0);
  EXPECT_DOUBLE_EQ(scaled.grid.w, 1);
  EXPECT_DOUBLE_EQ(packed({{"cellSize", 10}}).size.z, 10) << "the output's cell";
}

}  // namespace
