/*
 * Checks the key order, the atlas request, the cell grid and the packed blocks of the contour type
 * effect. Values travel the way a document's do: JSON becomes Params through the effect's key
 * names, grid_of counts the cells and pack fills the blocks. The request and grid tests run over
 * tables whose "why" text is printed on failure, so a failing row names its case.
 */
#include "render/fx/contour_type/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/node/block_testing.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"

namespace {

using nlohmann::json;
namespace ct = qv::fx::contour_type;

qv::params::Params params_of(const json& values) { return qv::params::Params::from_json(ct::key_names, values); }

TEST(ContourTypeParams, KeyList) {
  // The three landmarks pin the first key and both ends of the range from 35 up to 49 that must be
  // sorted. Adding a key changes the count and may move these indices.
  qv::test::expect_key_list(ct::key_names, 49, {{0, "moves"}, {35, "background"}, {48, "threshold"}});
  qv::test::expect_sorted_keys(ct::key_names, 35, 49);
}

TEST(ContourTypeParams, AtlasRequest) {
  struct Row {
    json family;  // discarded marks a missing key
    json want;
    const char* why;
  } rows[] = {
      {json(json::value_t::discarded), nullptr, "missing"},
      {nullptr, nullptr, "null"},
      {"", nullptr, "the empty text is not truthy"},
      {0, nullptr, "zero is not truthy"},
      {false, nullptr, "false"},
      {"serif", "serif", "a family"},
      {12, 12, "a truthy number goes as it is"},
  };
  for (const Row& r : rows) {
    // The request takes a pointer, so an absent key (null pointer) and a JSON null (pointer to a
    // null value) are separate cases; both must give a null family.
    const json* v = r.family.is_discarded() ? nullptr : &r.family;
    EXPECT_EQ(ct::contour_atlas_request(v), json({{"fontFamily", r.want}, {"kind", "contour.atlas"}})) << r.why;
  }
  // Compares the serialized text as well, which pins the key order and the absence of spaces that
  // an equality of JSON values would not notice.
  EXPECT_EQ(ct::contour_atlas_request(nullptr).dump(), R"({"fontFamily":null,"kind":"contour.atlas"})");
}

TEST(ContourTypeParams, Grid) {
  struct Row {
    json values;
    qv::Size output, source;
    double height;
    uint32_t cols, rows;
    const char* why;
  } rows[] = {
      {{{"cell", 12}}, {640, 360}, {640, 360}, 12, 86, 30, "floor(640 / 7.44), floor(360 / 12)"},
      {{{"cell", 1}}, {64, 64}, {64, 64}, 4, 25, 16, "at least 4 pixels"},
      {{{"cell", "big"}}, {64, 64}, {64, 64}, 4, 25, 16, "not a number: 4 x pixel scale"},
      {{{"cell", 50}}, {20, 20}, {20, 20}, 50, 2, 2, "a frame smaller than two cells still gets 2 x 2"},
      {{{"cell", 12}, {"__pixelScale", 2}}, {200, 120}, {100, 60}, 12, 26, 10,
       "on the source: 100 / (7.44 / 2), 60 / (12 / 2)"},
      {{{"cell", 10}, {"__pixelScale", 0.5}}, {62, 100}, {124, 200}, 10, 10, 10,
       "a quotient within 1e-9 of a whole number takes it"},
      {{{"cell", 1}, {"__pixelScale", 3}}, {120, 120}, {40, 40}, 12, 16, 10, "at least 4 x pixel scale"},
  };
  // The first four rows have equal output and source sizes and take the output branch of grid_of;
  // the last three differ and count on the source. In the last row the cell is 4 x 3 = 12 pixels
  // tall, so 4 on the source, and 40 / 4 gives 10 rows.
  for (const Row& r : rows) {
    const ct::Grid g = ct::grid_of(params_of(r.values), r.output, r.source);
    EXPECT_DOUBLE_EQ(g.cell_height, r.height) << r.why;
    EXPECT_DOUBLE_EQ(g.cell_width, 0.62 * r.height) << r.why;
    EXPECT_EQ(g.cols, r.cols) << r.why;
    EXPECT_EQ(g.rows, r.rows) << r.why;
  }
}

TEST(ContourTypeParams, Blocks) {
  // The inputs differ from the fallbacks, so a field that ignored its key would show. Drift lies
  // above its limit and the seed on a half to exercise the clamp and the rounding.
  const json values = {{"threshold", 0.2}, {"contrast", 2}, {"lines", 0.4}, {"texture", 0.1}, {"seed", 3.5},
                       {"drift", 2}, {"driftSpeed", 2}, {"foreground", "#ff0000"}, {"background", "#000000"},
                       {"backgroundOpacity", 0.5}, {"emissiveGain", 3}, {"loopDuration", 10}};
  const qv::params::Params p = params_of(values);
  const ct::Grid grid = ct::grid_of(p, {64, 48}, {64, 48});
  // The document loop is off, so the loop length is the 10 seconds of "loopDuration", and time 2.5
  // gives phase 0.25.
  const ct::Blocks b = ct::pack(p, {64, 48}, {64, 48}, grid, 6, 6, false, 2.5, 0);
  EXPECT_EQ(b.cells.grid.z, grid.cols);
  EXPECT_EQ(b.cells.respectAlpha, 1);
  EXPECT_EQ(b.gradients.grid.z, 2);
  EXPECT_EQ(b.marks.grid.z, 0.2);
  EXPECT_EQ(b.marks.grid.w, 2);
  EXPECT_EQ(b.marks.style.x, 0.4);
  EXPECT_EQ(b.marks.style.y, 0.1);
  EXPECT_EQ(b.marks.style.z, 4) << "seed rounded half up";
  EXPECT_EQ(b.marks.style.w, 1.5) << "drift clamped to 1.5";
  EXPECT_NEAR(b.marks.carve.x, 0.25, 1e-12) << "loop phase";
  EXPECT_EQ(b.marks.carve.y, 4) << "floor(2 / 5 x 10 + 0.5) sweeps";
  EXPECT_EQ(b.type.grid.z, 6);
  EXPECT_NEAR(b.type.fg.x, 1, 1e-12);
  EXPECT_EQ(b.type.fg.w, 1);
  EXPECT_EQ(b.type.bg.w, 0.5);
  EXPECT_EQ(b.type.ink.x, 3);
  EXPECT_EQ(b.type.ink.y, 2);
  EXPECT_EQ(b.type.ink.z, 2);
  EXPECT_EQ(b.type.ink.w, 1);

  // Fallbacks for values that do not read.
  const json bad = {{"threshold", "x"}, {"contrast", nullptr}, {"lines", json::array({1, 2})}, {"texture", "?"},
                    {"seed", "?"}, {"drift", "?"}, {"driftSpeed", "?"}, {"foreground", nullptr}, {"background", nullptr},
                    {"backgroundOpacity", "?"}, {"emissiveGain", -2}};
  const qv::params::Params q = params_of(bad);
  const ct::Blocks f = ct::pack(q, {64, 48}, {64, 48}, ct::grid_of(q, {64, 48}, {64, 48}), 1, 1, false, 0, 0);
  EXPECT_FLOAT_EQ(static_cast<float>(f.marks.grid.z), 0.1f);
  EXPECT_EQ(f.marks.grid.w, 0) << "null reads as 0, a number";
  EXPECT_FLOAT_EQ(static_cast<float>(f.marks.style.x), 0.65f);
  EXPECT_FLOAT_EQ(static_cast<float>(f.marks.style.y), 0.35f);
  EXPECT_EQ(f.marks.style.z, 7);
  EXPECT_EQ(f.marks.style.w, 0);
  // The expected colour comes from the same conversion with the same default text, so the test
  // does not fix the conversion's own numbers.
  const auto ink = qv::glyphs::ink_color_or(nullptr, "#e8e6df");
  EXPECT_EQ(f.type.fg.x, ink[0]) << "no colour: the ink default";
  EXPECT_EQ(f.type.bg.w, 1);
  EXPECT_EQ(f.type.ink.x, 0) << "gain at least 0";
}

}  // namespace
