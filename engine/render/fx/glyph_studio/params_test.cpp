/*
 * Checks the numbers worked out from JSON values without a GPU: key order, packed defaults,
 * fallbacks and clamps, grid windows, the soft field and the host requests. Small helpers build
 * the parameters from a JSON object and run geometry, soft and pack in the order they need, so a
 * test states only the values it changes. Expected numbers are worked out by hand for a 64 x 48
 * frame unless a test gives its own size.
 */
#include "render/fx/glyph_studio/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/node/block_testing.h"

namespace {

using nlohmann::json;
namespace gs = qv::fx::glyph_studio;

qv::params::Params params_of(const json& values) { return qv::params::Params::from_json(gs::key_names, values); }

// A loop_s of 0 leaves the document loop off, and the effect's own loop length then counts. Tests
// that need a known phase pass both a time and a loop.
gs::Geometry geometry(const json& values, qv::Size size = {64, 48}, double time_s = 0, double loop_s = 0) {
  qv::StepClock clock;
  clock.doc_loop_on = loop_s > 0;
  clock.doc_loop_s = loop_s;
  return gs::geometry(params_of(values), size, clock, time_s);
}

// Geometry and soft field come from the same values as the block, as pack requires. Time is 0, so
// phase, shift and roll are 0 in the packed result.
qv::blocks::GsParams packed(const json& values, qv::Size size = {64, 48}, double count = 10, double accents = 0) {
  const gs::Geometry g = geometry(values, size);
  return gs::pack(params_of(values), g, gs::soft(params_of(values), g), count, accents);
}

// Such a tight tolerance works because the block still holds f64 here; 9.45 narrowed to f32 would
// already be off by about 2e-7.
void expect_v4(const qv::blocks::V4& v, std::array<double, 4> want, const char* why) {
  EXPECT_NEAR(v.x, want[0], 1e-9) << why;
  EXPECT_NEAR(v.y, want[1], 1e-9) << why;
  EXPECT_NEAR(v.z, want[2], 1e-9) << why;
  EXPECT_NEAR(v.w, want[3], 1e-9) << why;
}

TEST(GlyphStudioParams, KeyList) {
  qv::test::expect_key_list(gs::key_names, 102, {{35, "accentAs"}, {100, "whitePoint"}, {101, "__clearPaper"}});
  // The sorted range stops before index 101: "__clearPaper" stands last, though its underscore
  // sorts ahead of lower-case letters.
  qv::test::expect_sorted_keys(gs::key_names, 35, 101);
}

TEST(GlyphStudioParams, DefaultsFillEveryField) {
  const qv::blocks::GsParams p = packed(json::object());
  const double e = 0xf4 / 255.0, f = 0xf3 / 255.0, g = 0xef / 255.0;
  // One default ink fills all six slots, while glyph3 below still counts 1.
  for (size_t k = 0; k < 6; ++k) expect_v4(p.inks[k], {e, f, g, 1}, "one ink repeated");
  for (size_t k = 0; k < 3; ++k) expect_v4(p.accents[k], {0xef / 255.0, 0x28 / 255.0, 0x2d / 255.0, 1}, "one accent");
  expect_v4(p.paper, {0x0a / 255.0, 0x0a / 255.0, 0x0a / 255.0, 1}, "paper");
  expect_v4(p.frame, {64, 48, 1, 0}, "frame");
  expect_v4(p.grid, {9.45, 9.45, 0, 0}, "grid");
  // Columns: floor((64 + 4.725) / 9.45) = 7, plus 1, plus the 8 cells left of zero, plus 1, is 17.
  // Rows: floor(48 / 9.45) = 5 gives 15 in the same way.
  expect_v4(p.origin, {-8, -8, 17, 15}, "window one cell before the first, rounded to 8");
  expect_v4(p.shift, {0, 0, 0, 81}, "shift");
  expect_v4(p.rings, {0, 0, 0, 5}, "ceil(9.45 / 2) samples");
  expect_v4(p.soft, {1, 1, 1, 0}, "no soft field");
  expect_v4(p.tone0, {0, 0, 1, 1}, "tone0");
  expect_v4(p.tone1, {0, 1, 0, 1}, "tone1");
  // The long side of 64 px is far below 1600, so the first number stays at its floor of 1.5.
  expect_v4(p.tone2, {1.5, 0.12, 0.12, 1.01}, "top cut 1 widened");
  expect_v4(p.glyph0, {10, 10, 0, 0}, "glyph0");
  expect_v4(p.glyph1, {1, 0, 0.3, 0}, "glyph1");
  expect_v4(p.glyph2, {3, 0, 0, 0}, "glyph2");
  expect_v4(p.glyph3, {0, 0, 1, 1}, "glyph3");
  // The mode is 1 although the fills are off: choices are packed whether or not their switch is
  // on.
  expect_v4(p.fill0, {0, 0.6, 1, 1}, "fill mode under");
  expect_v4(p.fill1, {0, 0, 0, 0}, "fill1");
  expect_v4(p.box0, {0, 0.6, 1, 0.81}, "box0");
  expect_v4(p.box1, {0.675, 0, 0, 420}, "box1");
  expect_v4(p.accent, {0, 0, 1, 1}, "accent");
}

// Each row changes a few keys and checks only the fields they reach; the message tells which rule
// is meant.
TEST(GlyphStudioParams, ReadsValuesAsTheTableSays) {
  struct Row {
    json values;
    std::function<void(const qv::blocks::GsParams&)> check;
    const char* why;
  } rows[] = {
      {{{"inks", {"#123", "oops", "#445566"}}},
       [](const auto& p) {
         expect_v4(p.inks[0], {0x11 / 255.0, 0x22 / 255.0, 0x33 / 255.0, 1}, "first");
         // "oops" takes no slot, so #445566 moves up to slot 1 and then fills slots 2 to 5 as the
         // last readable ink.
         for (int k = 1; k < 6; ++k) expect_v4(p.inks[k], {0x44 / 255.0, 0x55 / 255.0, 0x66 / 255.0, 1}, "repeat");
         // Counts the readable inks, not the six filled slots.
         EXPECT_EQ(p.glyph3.z, 2);
       },
       "unreadable inks skipped"},
      {{{"inks", json::array()}}, [](const auto& p) { EXPECT_EQ(p.glyph3.z, 1); }, "empty list: defaults"},
      {{{"inks", "red"}}, [](const auto& p) { EXPECT_EQ(p.glyph3.z, 1); }, "not a list: defaults"},
      {{{"inks", {"#111", "#222", "#333", "#444", "#555", "#666", "#777"}}, {"accents", {"#111", "#222", "#333", "#444"}}},
       [](const auto& p) {
         // Seven inks and four accents go in; what is past the limit is dropped.
         EXPECT_EQ(p.glyph3.z, 6);
         EXPECT_EQ(p.glyph3.w, 3);
       },
       "at most six inks and three accents"},
      {{{"paper", "##0a0a0a "}}, [](const auto& p) { EXPECT_NEAR(p.paper.x, 10 / 255.0, 1e-12); }, "hashes and space"},
      {{{"paper", "\u00a0#0f0f0f\u3000"}}, [](const auto& p) { EXPECT_NEAR(p.paper.x, 15 / 255.0, 1e-12); },
       "script white space"},
      {{{"paper", "#0a0a0"}}, [](const auto& p) { EXPECT_NEAR(p.paper.x, 10 / 255.0, 1e-12); }, "five digits: fallback"},
      {{{"paper", 5}}, [](const auto& p) { EXPECT_NEAR(p.paper.x, 10 / 255.0, 1e-12); }, "not a text: fallback"},
      {{{"boxColor", "#abc"}}, [](const auto& p) { expect_v4(p.boxColor, {0xaa / 255.0, 0xbb / 255.0, 0xcc / 255.0, 1}, "widened"); },
       "three digits"},
      {{{"cutHigh", 0.9995}}, [](const auto& p) { EXPECT_EQ(p.tone2.w, 1.01); }, "near 1 widened"},
      {{{"cutHigh", 0.998}}, [](const auto& p) { EXPECT_EQ(p.tone2.w, 0.998); }, "kept"},
      {{{"boxes", true}, {"boxLine", 0}}, [](const auto& p) { EXPECT_EQ(p.box0.x, 0); }, "zero line: boxes off"},
      {{{"boxes", "true"}}, [](const auto& p) { EXPECT_EQ(p.box0.x, 0); }, "the text true is not true"},
      {{{"boxes", true}}, [](const auto& p) { EXPECT_EQ(p.box0.x, 1); }, "boxes on"},
      {{{"glyphOrder", "typed"}}, [](const auto& p) { EXPECT_EQ(p.glyph3.x, 0); }, "typed packs as tone"},
      {{{"glyphOrder", "reading"}}, [](const auto& p) { EXPECT_EQ(p.glyph3.x, 2); }, "reading"},
      {{{"fillMode", "Solid"}}, [](const auto& p) { EXPECT_EQ(p.fill0.w, 1); }, "case matters: under"},
      {{{"fillMode", "solid"}, {"fillInk", "tone"}, {"boxInk", "glyph"}, {"accentAs", "block"}, {"glyphInk", "blend"},
        {"toneSource", "both"}, {"glyphShape", "squash"}},
       [](const auto& p) {
         // One name from each list, none of them its fallback, so a lookup that fails shows up as
         // a wrong code.
         qv::test::expect_packed(p, {{"fill0.w", 2}, {"fill1.x", 4}, {"box1.y", 1}, {"accent.y", 2}, {"glyph2.w", 5},
                                     {"tone0.x", 2}, {"glyph0.w", 1}});
       },
       "choice codes"},
      {{{"transparent", true}}, [](const auto& p) { EXPECT_EQ(p.accent.w, 0); }, "transparent paper"},
      {{{"__clearPaper", true}}, [](const auto& p) { EXPECT_EQ(p.accent.w, 0); }, "cleared paper"},
      {{{"emissiveGain", 100}, {"contrast", -2}, {"gamma", 0}, {"rowOffset", 2.5}, {"variation", -1.5}},
       [](const auto& p) {
         // Gain 100 is cut to 64, contrast -2 to 0 and gamma 0 lifted to 0.01. Both halves round
         // up: 2.5 to 3 and -1.5 to -1.
         qv::test::expect_packed(p, {{"accent.z", 64}, {"tone0.z", 0}, {"tone0.w", 0.01}, {"glyph2.x", 3},
                                     {"glyph2.z", -1}});
       },
       "clamps and rounding"},
      {{{"shuffle", 0.00005}}, [](const auto& p) { EXPECT_EQ(p.glyph2.y, 0); }, "tiny shuffle is none"},
      {{{"shuffle", 0.01}}, [](const auto& p) { EXPECT_EQ(p.glyph2.y, 1); }, "lifted to one a loop"},
      {{{"shuffle", 2}}, [](const auto& p) { EXPECT_EQ(p.glyph2.y, 10); }, "two a second over the 5 s loop"},
  };
  for (const Row& r : rows) r.check(packed(r.values));
  // An empty glyph set with three accents: the first number is lifted to 1, the second stays 0.
  const auto counts = packed(json::object(), {64, 48}, 0, 3);
  expect_v4(counts.glyph0, {1, 0, 3, 0}, "at least one glyph; accents start at the count");
}

TEST(GlyphStudioParams, Geometry) {
  // Cell size floor of 2 x pixel scale against max(W, H) / 4000.
  EXPECT_EQ(geometry({{"cellSize", 0}}, {3840, 2160}).cell_width, 2);
  // Drift 10 px/s, cell 10, loop 5 s: five cells a loop; at phase 0.5 the shift is 25 px.
  gs::Geometry d = geometry({{"drift", 10}, {"cellSize", 10}}, {64, 48}, 2.5, 5);
  EXPECT_NEAR(d.shift, 25, 1e-9);
  // A shift to the right does not move the first cell; it only adds columns at the far end.
  EXPECT_EQ(d.i0, -8);
  // floor(94 / 10) = 9, plus 1, plus 8, plus 1, is 19 columns.
  EXPECT_EQ(d.columns, std::floor((25 + 64 + 5) / 10.0) + 1 + 8 + 1);
  // Rings on 1920 x 1080.
  gs::Geometry r = geometry({{"layout", "rings"}}, {1920, 1080});
  EXPECT_EQ(r.cell_width, 9.45);
  // Half the diagonal is 1101.45 px; over 9.45 that is 116.6, so 116 whole rings and one more.
  EXPECT_EQ(r.rows, 117);
  // The middle of the last ring is 116.5 cells out: 116.5 * 6.2832 = 731.99, cut to 731, plus 1.
  EXPECT_EQ(r.columns, 732);
  EXPECT_TRUE(r.levels.empty());
  // Big glyph levels.
  struct Row {
    json values;
    size_t levels;
  } rows[] = {{{{"bigGlyphs", 2.5}}, 3}, {{{"bigGlyphs", 7}}, 3}, {{{"bigGlyphs", -1}}, 0},
              {{{"bigGlyphs", 2}, {"layout", "brick"}}, 0}, {{{"bigGlyphs", "x"}}, 0}, {{{"bigGlyphs", 1.4}}, 1}};
  // 2.5 rounds up to 3, 7 is cut to 3, -1 is lifted to 0 and 1.4 rounds down to 1. Brick gets no
  // levels whatever the number.
  for (const Row& row : rows) EXPECT_EQ(geometry(row.values).levels.size(), row.levels) << row.values;
  gs::Geometry l = geometry({{"bigGlyphs", 3}}, {64, 48});
  ASSERT_EQ(l.levels.size(), 3u);
  EXPECT_EQ(l.levels[0].x, -4);
  // The base window runs from cell -8 to cell 8, so level 1 runs from block -4 to block 4: 9
  // blocks.
  EXPECT_EQ(l.levels[0].columns, std::floor((-8 + 17 - 1) / 2.0) + 4 + 1);
  // -8 / 8 comes out whole only because the base window starts on a multiple of 8.
  EXPECT_EQ(l.levels[2].x, -1);
  // Index 1 is level 2: its own first block is -8 / 4 = -2, and its children start at level 1's
  // -4.
  const qv::blocks::GsLevel b2 = gs::level_block(l, 1);
  expect_v4(b2.origin, {-2, -2, -4, -4}, "level 2 reads level 1");
  // Waves roll a whole number of periods a loop.
  gs::Geometry w = geometry({{"layout", "waves"}}, {64, 48}, 2.5, 5);
  // The 5 s loop rounds to 0 periods and is lifted to 1, so half the loop is half a turn.
  EXPECT_NEAR(w.roll, 1 * 2 * M_PI * 0.5, 1e-9);
  EXPECT_EQ(w.bend, 20.25);
  // The bend reaches 20.25 / 9.45 = 2.14 cells above the frame; with one to spare that is cell -4,
  // rounded down to -8.
  EXPECT_EQ(w.j0, std::floor((std::floor(-20.25 / 9.45) - 1) / 8) * 8);
  // Flat cells on a huge output: rows stop at 8192.
  EXPECT_EQ(geometry({{"cellSize", 0}, {"cellHeight", 0.25}}, {40000, 40000}).rows, 8192);
}

TEST(GlyphStudioParams, SoftField) {
  EXPECT_FALSE(gs::soft(params_of(json::object()), geometry(json::object())));
  // Softness 0.1 is lifted to 0.5 and the scale is cut to 0.5, which halves 100 x 60. The step
  // would be 0.5 * 0.5 / 2.4 = 0.104 and is lifted to 0.35.
  auto s = gs::soft(params_of({{"layout", "flow"}, {"bendSoftness", 0.1}}), geometry({{"layout", "flow"}}, {100, 60}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->width, 50);
  EXPECT_EQ(s->height, 30);
  EXPECT_NEAR(s->step, 0.35, 1e-12);
  // One pixel at the default softness rounds to 0 texels, so both sides are lifted to 2.
  auto tiny = gs::soft(params_of({{"layout", "flow"}}), geometry({{"layout", "flow"}}, {1, 1}));
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->width, 2);
  EXPECT_EQ(tiny->height, 2);
}

TEST(GlyphStudioParams, HostRequests) {
  const auto requests = gs::host_requests(params_of({{"glyphSet", "custom"}, {"font", "doto"}, {"layout", "rings"}}));
  ASSERT_EQ(requests.size(), 2u);
  // nlohmann's json sorts object keys, so the text is alphabetical and not in the order of the
  // list in atlas_params. The layout is not a glyph key and must not appear.
  EXPECT_EQ(requests[0].dump(),
            R"({"kind":"glyphStudio.tiles","params":{"accentChars":null,"customChars":null,"customGlyphs":null,)"
            R"("font":"doto","glyphOrder":null,"glyphSet":"custom","hiddenGlyphs":null}})");
  EXPECT_EQ(requests[1]["kind"], "glyphStudio.boxes");
  // The boxes must be asked for with the very same glyph keys, or they would describe other tiles.
  EXPECT_EQ(requests[1]["params"], requests[0]["params"]);
}

}  // namespace
