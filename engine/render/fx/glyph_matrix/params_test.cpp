/*
 * Checks the parameter code through its public functions, mostly with tables whose rows carry a
 * reason that is printed on failure. Tests of the packed block go through `pack_gm`, which lays a
 * row's values over the glyph matrix defaults, while the grid, sway and glow tests pass bare
 * values so that the fallbacks inside the code are exercised. Expected numbers rest on the stored
 * render defaults as well as on the code, so changing a default can break rows here.
 */
#include "render/fx/glyph_matrix/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "render/js/js.h"
#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
using namespace qv::fx::glyph_matrix;

qv::params::Params params_of(const json& values) { return qv::params::Params::from_json(key_names, values); }

// The atlas is a made-up grid of 12 by 14 tiles with 159 glyphs. `symbol` is false, so the sway
// loop of 0 is not read.
qv::blocks::MarksParams pack_gm(const json& values, qv::StepClock clock = {}, double time_s = 0,
                                qv::Size size = {100, 40}) {
  const MarksSpec spec = glyph_matrix_spec();
  const json merged = qv::js::merge(spec.defaults, values);
  return pack(params_of(merged), spec, clock, size, time_s, false, 0, {12, 14, 159}, 0);
}

TEST(MarksParams, KeyListAndSpecs) {
  EXPECT_EQ(key_names.size(), 74u);
  // Fixes the order of the key list, not just its content: a key inserted before "blockHeight"
  // shifts both indices. Index 73 is the last of the 74.
  EXPECT_EQ(key("blockHeight").index, 38);
  EXPECT_EQ(key("symbolScale").index, 73);
  EXPECT_EQ(key_names[35], "animate");
  const MarksSpec g = glyph_matrix_spec(), s = symbol_matrix_spec();
  EXPECT_EQ(g.id, "glyphMatrix");
  EXPECT_EQ(s.id, "symbolMatrix");
  EXPECT_TRUE(g.uses_glyph_atlas);
  EXPECT_FALSE(s.uses_glyph_atlas);
  // Exact equality, so the literal in the spec must be the very double this division gives.
  EXPECT_EQ(g.atlas_glyph_scale, 0.95 / 0.78);
  EXPECT_EQ(s.mode, 1);
  EXPECT_EQ(g.defaults.value("spacing", 0), 12);
  EXPECT_EQ(s.defaults.value("spacing", 0), 10);
}

TEST(MarksParams, GlyphSets) {
  struct Row {
    json name;
    size_t count;
    const char* first;
    const char* why;
  } rows[] = {
      {"runic", 63, "\u16A0", "five letters twice"},
      {"glagolitic", 47, "\u2C00", "2C00 through 2C2E"},
      {"hieroglyph", 49, "\u2625", "2742 twice"},
      {"mixed", 159, "\u16A0", "all three"},
      {"klingon", 159, "\u16A0", "a name outside the table"},
      {7, 159, "\u16A0", "not a text"},
      {nullptr, 159, "\u16A0", "null"},
  };
  for (const Row& r : rows) {
    const auto g = glyph_set_for(&r.name);
    EXPECT_EQ(g.size(), r.count) << r.why;
    // The first glyph tells the three sets apart; mixed and unknown names begin with the runes.
    EXPECT_EQ(g.front(), r.first) << r.why;
  }
  EXPECT_EQ(glyph_set_for(nullptr).size(), 159u);
  const auto mixed = glyph_set_for(nullptr);
  // Index 63 is the first after the 63 runes, and 158 is the last of 63 + 47 + 49.
  EXPECT_EQ(mixed[63], "\u2C00") << "glagolitic follows the runes";
  EXPECT_EQ(mixed[158], "\u2735");
}

TEST(MarksParams, AtlasRequest) {
  const json r = glyph_request({{"glyphSet", "glagolitic"}, {"fontFamily", "Foo"}});
  // The 28 characters end just after the "glyphs" key, so this checks the key order without
  // spelling out the glyph list.
  EXPECT_EQ(r.dump().substr(0, 28), R"({"fontFamily":"Foo","glyphs")") << "sorted keys";
  EXPECT_EQ(r["glyphs"].size(), 47u);
  EXPECT_EQ(r["tileSize"], 64);
  EXPECT_EQ(r["weight"], 700);
  EXPECT_EQ(r["layout"], "center");
  EXPECT_EQ(glyph_request({{"fontFamily", ""}, {"glyphSet", 3}})["fontFamily"], std::string(default_font));
  EXPECT_EQ(glyph_request(json::object())["glyphs"].size(), 159u);
}

TEST(MarksParams, CellGrid) {
  struct Row {
    json values;
    qv::Size size;
    double w, h;
    uint32_t cols, rows;
    const char* why;
  } rows[] = {
      {json::object(), {100, 40}, 12, 16, 8, 2, "defaults; a bare strip right and below"},
      {{{"spacing", 1}, {"__pixelScale", 2}}, {100, 40}, 8, 16, 12, 2, "the 4 x s floor"},
      {{{"spacing", 12.7}}, {100, 40}, 13, 16, 7, 2, "whole document pixels"},
      {{{"spacing", "x"}, {"dotSpacing", nullptr}}, {100, 40}, 12, 4, 8, 10, "text falls to the default; null reads 0"},
      {{{"spacing", 500}}, {100, 40}, 500, 16, 0, 2, "a cell wider than the picture: no columns"},
  };
  const MarksSpec spec = glyph_matrix_spec();
  for (const Row& r : rows) {
    // The values are not merged with the defaults, so an absent key has to find its default inside
    // `marks_cell_grid`. In the first row 100 / 12 gives 8 columns and 40 / 16 gives 2 rows. In
    // the null row, 0 is raised to the floor of 4, which gives 10 rows.
    const CellGrid g = marks_cell_grid(params_of(r.values), spec, r.size);
    EXPECT_EQ(g.cell_w, r.w) << r.why;
    EXPECT_EQ(g.cell_h, r.h) << r.why;
    EXPECT_EQ(g.cols, r.cols) << r.why;
    EXPECT_EQ(g.rows, r.rows) << r.why;
  }
}

TEST(MarksParams, MarkScaleLineWidthAndWords) {
  struct Row {
    json values;
    double scale;
    const char* why;
  } rows[] = {
      {{{"blockHeight", 5}}, 2, "clamped"},
      {{{"blockHeight", "abc"}}, 0.3, "not a number"},
      {{{"blockHeight", json::array({1.5})}}, 1.5, "a one-element list"},
      {{{"blockHeight", nullptr}}, 1, "null takes the default"},
  };
  // The text row shows that a bad scale goes to the lower bound of 0.3, while null goes to the
  // stored default of 1.
  for (const Row& r : rows) EXPECT_EQ(pack_gm(r.values).grid.x, r.scale) << r.why;

  EXPECT_EQ(pack_gm({{"emissiveGain", 100}}).hdr.x, 64);
  EXPECT_EQ(pack_gm({{"emissiveGain", -1}}).hdr.x, 0);
  EXPECT_EQ(pack_gm({{"emissiveGain", "2"}}).hdr.x, 0) << "a text is not a gain";

  const auto d = pack_gm(json::object());
  // 31 is 1 + 2 + 4 + 8 + 16, and 18 is 2 + 16.
  qv::test::expect_packed(d, {{"flags.x", 31, "edge only and every zone shown"},
                              {"flags.y", 18, "highlight and dot glow"}, {"grid.z", 0}, {"grid.w", 159},
                              {"atlas.x", 12}, {"hdr.w", 0.95 / 0.78},
                              {"grid.y", 1.2, "lineWidth is not in the glyph matrix defaults"}});

  // The keys are erased and `pack` is called directly, because `pack_gm` would merge the defaults
  // back in and the toggles would not be absent.
  json absent = glyph_matrix_spec().defaults;
  absent.erase("glowTransition");
  absent.erase("showTransition");
  const auto p = pack(params_of(absent), glyph_matrix_spec(), {}, {100, 40}, 0, false, 0, {}, 0);
  // Bit 4 is the transition zone in both words, yet an absent key reads as off for glow and on for
  // show.
  EXPECT_EQ(static_cast<int>(p.flags.y) & 4, 0) << "an absent glow toggle is off";
  EXPECT_EQ(static_cast<int>(p.flags.x) & 4, 4) << "an absent show toggle is on";

  EXPECT_EQ(pack_gm({{"colorMode", "multi"}}).animation.w, 2);
  EXPECT_EQ(pack_gm({{"colorMode", "original"}}).animation.w, 1);
  // The number 0 is not the boolean false, so the animation stays on.
  EXPECT_EQ(pack_gm({{"animate", 0}}).animation.z, 1) << "off only for false";
  EXPECT_EQ(pack_gm({{"animate", false}}, {}, 1.5).hdr.y, 0) << "no loop time with animate off";
  EXPECT_EQ(pack_gm({}, {}, 1.5).hdr.y, 1.5);
  EXPECT_EQ(pack_gm({{"lookProfile", 1}}).flags.w, 1);
  // The profile has to be a number; the text "1" does not count.
  EXPECT_EQ(pack_gm({{"lookProfile", "1"}}).flags.w, 0);
  EXPECT_EQ(pack_gm({{"highlightThresh", "x"}}).thresholds.x, 0.58) << "the default";
  EXPECT_EQ(pack_gm({{"backgroundOpacity", 3}}).bg.w, 1);
}

TEST(MarksParams, LoopDurationFitsTheLoop) {
  // A 10 s loop does not divide evenly by the 4 s base, so fitting has to change the duration: 10
  // / 4 rounds to 3 cycles, and two repeats make 6.
  qv::StepClock ten;
  ten.doc_loop_on = true;
  ten.doc_loop_s = 10;
  struct Row {
    json values;
    qv::StepClock clock;
    double duration;
    const char* why;
  } rows[] = {
      {{{"loopDuration", 0}}, {}, 5, "base 4 fitted to the 5 s default loop"},
      {{{"loopDuration", 0.5}}, {}, 1, "base raised to 1; a loop under 1 s is not fitted to"},
      {{{"loopDuration", 4}}, ten, 10.0 / 3, "three sways per 10 s"},
      {{{"loopDuration", 4}, {"motionRepeats", 2}}, ten, 10.0 / 6, "two repeats"},
  };
  // The thirds and sixths are not exact in binary, hence the comparison with a small tolerance.
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(pack_gm(r.values, r.clock).animation.y, r.duration) << r.why;
}

TEST(MarksParams, SymbolMatrixSwayLoopAndLoopSeconds) {
  const auto sway = [](const json& values, double span) {
    const auto p = params_of(values);
    qv::motion::LoopClock lc;
    // A span of 0.5 is under the 1 s limit for fitting, so those rows show the bare base duration;
    // the rows with a span of 10 show the fitted one.
    lc.loop = span;
    lc.repeats = 1;
    return symbol_matrix_sway_loop(p, lc, 4);
  };
  EXPECT_EQ(sway({{"loopDuration", 0}}, 0.5), 4) << "0 takes the default base";
  EXPECT_EQ(sway({{"loopDuration", "x"}}, 0.5), 4);
  EXPECT_EQ(sway({{"loopDuration", 0.5}}, 0.5), 1);
  EXPECT_EQ(sway({{"loopDuration", -2}}, 0.5), 1);
  EXPECT_DOUBLE_EQ(sway({{"loopDuration", 3}}, 10), 10.0 / 3);
  // 0.2 is raised to 1 first, and ten cycles of 1 s then fill the span exactly.
  EXPECT_EQ(sway({{"loopDuration", 0.2}}, 10), 1);

  qv::StepClock on;
  on.doc_loop_on = true;
  on.doc_loop_s = 7;
  // The four checks go down the order of choice: the clock's 7, "motionLoop" 6, the sway loop 3
  // once -1 is refused, and 5 when the sway loop is infinite.
  EXPECT_EQ(symbol_matrix_loop_seconds(params_of(json::object()), on, 3), 7);
  EXPECT_EQ(symbol_matrix_loop_seconds(params_of({{"motionLoop", 6}}), {}, 3), 6);
  EXPECT_EQ(symbol_matrix_loop_seconds(params_of({{"motionLoop", -1}}), {}, 3), 3);
  EXPECT_EQ(symbol_matrix_loop_seconds(params_of(json::object()), {},
                                       std::numeric_limits<double>::infinity()),
            5);
}

TEST(MarksParams, GlowSource) {
  EXPECT_TRUE(glow_source_needed(params_of({{"lookProfile", 1}, {"lookFinish", {{"glow", 0.5}}}})));
  EXPECT_FALSE(glow_source_needed(params_of({{"lookProfile", 1}, {"lookFinish", {{"glow", 0}}}})));
  EXPECT_FALSE(glow_source_needed(params_of({{"lookProfile", 1}, {"lookFinish", 3}})));
  // A strong glow does not help when the profile is a number other than 1.
  EXPECT_FALSE(glow_source_needed(params_of({{"lookProfile", 2}, {"lookFinish", {{"glow", 1}}}})));
  // A text is accepted for the glow amount, though not for the profile.
  EXPECT_TRUE(glow_source_needed(params_of({{"lookProfile", 1}, {"lookFinish", {{"glow", "0.2"}}}})));
}

}  // namespace
