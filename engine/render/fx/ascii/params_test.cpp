/*
 * Checks the parameter reading against fixed expected values, without a GPU device. Inputs are the
 * effect's render defaults with a few keys replaced, and they go through grid_of, atlas_request or
 * pack_ascii. Table rows carry a short reason that SCOPED_TRACE prints when an expectation fails.
 * Many expected numbers rest on the defaults, such as 114 columns, weight 800 and a 5 s loop, so
 * changing a default means working them out again.
 */
#include "render/fx/ascii/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/defaults/defaults.h"
#include "render/js/js.h"
#include "render/node/block_testing.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"

namespace {

using nlohmann::json;
using qv::fx::ascii::key_names;

// Lays `over` on top of the defaults, so a row names just the keys it changes.
json with(const json& over) { return qv::test::render_defaults("ascii", over); }

// The common keys fill indices 0 to 34 and the own keys 35 to 94; the four named positions pin
// both ends of each block. Adding or removing a key moves these numbers, and the sort check covers
// the own keys alone.
TEST(AsciiParams, KeysListTheCommonKeysThenTheOwnKeysInByteOrder) {
  qv::test::expect_key_list(key_names, 95,
                            {{0, "moves"}, {34, "motionAmountKey"}, {35, "background"}, {94, "transparent"}});
  qv::test::expect_sorted_keys(key_names, 35, key_names.size());
}

TEST(AsciiParams, TheRenderDefaultsHoldEveryKeyTheEffectReads) {
  const json d = qv::defaults("ascii").value_or(json());
  // ASSERT stops the test here when the defaults are missing and value_or has supplied a null, so
  // the lookups below run on an object.
  ASSERT_TRUE(d.is_object());
  EXPECT_EQ(d.size(), 86u);
  for (const char* k : {"columns", "heightScale", "glyphWeight", "customRamp", "inkOffset", "secondInk", "spaceDetail"})
    EXPECT_TRUE(d.contains(k)) << k;
}

struct GridRow {
  const char* why;
  json values;
  qv::Size source;
  uint32_t columns, rows;
  double reduced_columns, reduced_rows;
};

// The doubled height scale gives 67 rows and not 66, because rounding comes last: 33.345 x 2 is
// 66.69. The flat strip works out to 0.052 rows, which rounds to 0 and is lifted to 2.
TEST(AsciiParams, GridFromColumnsHeightScaleAndPixelate) {
  const GridRow rows[] = {
      {"defaults on 1920 x 1080", json::object(), {1920, 1080}, 114, 33, 114, 33},
      {"columns not a number: one column", {{"columns", "many"}}, {1920, 1080}, 1, 2, 1, 2},
      {"columns 0 gives 1", {{"columns", 0}}, {64, 64}, 1, 2, 1, 2},
      {"columns 5000 gives 720", {{"columns", 5000}}, {100, 100}, 720, 374, 720, 374},
      {"height scale 2 doubles the rows", {{"heightScale", 2}}, {1920, 1080}, 114, 67, 114, 67},
      {"height scale 0 counts as 1", {{"heightScale", 0}}, {1920, 1080}, 114, 33, 114, 33},
      {"pixelate 3 reduces by four", {{"pixelate", 3}}, {1920, 1080}, 114, 33, 29, 8},
      {"a flat strip keeps two rows", {{"columns", 10}}, {1000, 10}, 10, 2, 10, 2},
      {"a huge height scale is held to the texture limit", {{"heightScale", 1e12}}, {64, 64}, 114, 1170, 114, 1170},
  };
  for (const GridRow& r : rows) {
    SCOPED_TRACE(r.why);
    const json v = with(r.values);
    const auto g = qv::fx::ascii::grid_of(qv::params::Get(v), r.source);
    EXPECT_EQ(g.columns, r.columns);
    EXPECT_EQ(g.rows, r.rows);
    // Exact comparison of doubles is fine here, as the reduced sizes are whole numbers after the
    // floor.
    EXPECT_EQ(g.reduced_columns, r.reduced_columns);
    EXPECT_EQ(g.reduced_rows, r.reduced_rows);
  }
}

// Compares the whole object, so an unexpected key such as "measureShapes" fails the test too.
// Glyph order counts, and the "-" in the ramp stays alongside the structure glyph "-".
TEST(AsciiParams, TheAtlasRequestCarriesTheRampThenTheStructureGlyphs) {
  const json request = qv::fx::ascii::atlas_request(qv::params::Get(with({})));
  std::vector<std::string> glyphs = qv::glyphs::characters("H@!PJT1#-S%ZQ=K629YFGN");
  for (const char* s : {"-", "\\", "|", "/"}) glyphs.emplace_back(s);
  EXPECT_EQ(request, (json{{"fontFamily", "JetBrains Mono, SFMono-Regular, Consolas, monospace"},
                           {"glyphs", glyphs},
                           {"layout", "stretch"},
                           {"tileSize", 64},
                           {"weight", 800}}));
}

// `measure` says whether the "measureShapes" key is present at all; when matching is off the
// request leaves the key out instead of setting it to false.
struct RequestRow {
  const char* why;
  json values;
  json font;
  const char* layout;
  double weight;
  bool measure;
};

TEST(AsciiParams, AtlasRequestFields) {
  const RequestRow rows[] = {
      {"an empty family is null", {{"fontFamily", ""}}, nullptr, "stretch", 800, false},
      {"true shape fits the tile", {{"glyphTrueShape", 1}}, "JetBrains Mono, SFMono-Regular, Consolas, monospace",
       "fit", 800, false},
      {"the weight is clamped, not rounded", {{"glyphWeight", 450.4}}, "JetBrains Mono, SFMono-Regular, Consolas, monospace",
       "stretch", 450.4, false},
      {"an unreadable weight is 100", {{"glyphWeight", "bold"}}, "JetBrains Mono, SFMono-Regular, Consolas, monospace",
       "stretch", 100, false},
      {"shape matching measures the shapes", {{"glyphMatch", "shape"}},
       "JetBrains Mono, SFMono-Regular, Consolas, monospace", "stretch", 800, true},
      {"pixelate switches shape matching off", {{"glyphMatch", "shape"}, {"pixelate", 2}},
       "JetBrains Mono, SFMono-Regular, Consolas, monospace", "stretch", 800, false},
      {"pixelate rounding to 0 keeps it", {{"glyphMatch", "dots"}, {"pixelate", 0.4}},
       "JetBrains Mono, SFMono-Regular, Consolas, monospace", "stretch", 800, true},
  };
  for (const RequestRow& r : rows) {
    SCOPED_TRACE(r.why);
    const json request = qv::fx::ascii::atlas_request(qv::params::Get(with(r.values)));
    EXPECT_EQ(request["fontFamily"], r.font);
    EXPECT_EQ(request["layout"], r.layout);
    EXPECT_EQ(request["weight"].get<double>(), r.weight);
    EXPECT_EQ(request.contains("measureShapes"), r.measure);
    if (r.measure) {
      EXPECT_EQ(request["measureShapes"], true);
    }
  }
}

// Packs a frame whose source and output are both 1920 x 1080. The atlas count of 26 is the 22 ramp
// glyphs plus four structure glyphs, which fit the 8 x 4 tiles. The document loop stays off, so
// the loop length comes from the parameters.
qv::blocks::AsciiParams packed(const json& values, double time_s = 0) {
  qv::fx::ascii::FrameValues f;
  f.output = {1920, 1080};
  f.grid = qv::fx::ascii::grid_of(qv::params::Get(values), f.output);
  f.ramp_length = 22;
  f.atlas = {8, 4, 26};
  f.time_s = time_s;
  return qv::fx::ascii::pack_ascii(qv::params::Get(values), f);
}

TEST(AsciiParams, PackingTheFrameBlock) {
  const auto p = packed(with({}));
  EXPECT_EQ(p.counts.x, 114);
  EXPECT_EQ(p.counts.y, 33);
  EXPECT_DOUBLE_EQ(p.tone.w, 0.98);
  qv::test::expect_packed(p, {{"style.y", 2, "multi"}, {"atlas.z", 22}, {"atlas.w", 26}, {"hdr.z", 0.14},
                              {"boil.y", 4, "floor(0.8 x 1 x 5 + 0.5)"}, {"boil.w", 7, "floor(1.3 x 1 x 5 + 0.5)"},
                              {"flags.z", 1}, {"fg.w", 1}, {"bg.x", 0}});

  struct Mode {
    json value;
    double code;
  };
  // "tint" is an unknown name and 7 is not a text; both fall back to "multi", code 2.
  for (const Mode& m : {Mode{"palette", 4}, Mode{"mono", 0}, Mode{"original", 1}, Mode{"tint", 2}, Mode{7, 2}}) {
    SCOPED_TRACE(m.value.dump());
    EXPECT_EQ(packed(with({{"colorMode", m.value}})).style.y, m.code);
  }
  // Pushes values past their limits. Drift speed 0 is raised to 0.1, and 0.8 x 0.1 x 5 = 0.4
  // rounds to 0 steps, which ticks lifts to 1.
  const auto q = packed(with({{"densityBias", -3}, {"spill", 9}, {"floor", "x"}, {"emissiveGain", 100},
                              {"driftSpeed", 0}, {"inverted", "yes"}, {"fieldPalette", "ember"}}));
  qv::test::expect_packed(q, {{"tone.w", 0.0001}, {"board.y", 2}, {"board.x", 0, "a text is not a number"},
                              {"hdr.x", 64}, {"boil.y", 1, "drift speed at least 0.1"}, {"style.x", 1, "truthy"},
                              {"boil.z", 1}});
  // Flick steps: 9 a second over a 5 s loop, 45 per loop; at 2.5 s step 22.
  EXPECT_EQ(packed(with({}), 2.5).board.w, 22);
  // Phase is the part of the loop gone by: 2.5 s of 5 s. The flick step above follows from it, as
  // 45 x 0.5 = 22.5 is floored to 22.
  EXPECT_DOUBLE_EQ(packed(with({}), 2.5).hdr.w, 0.5);
}

}  // namespace
