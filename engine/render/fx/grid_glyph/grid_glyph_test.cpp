/*
 * Draws the effect over a 32 x 24 picture and holds the GPU pixels against references. Most tests
 * list cases as JSON overrides on the render defaults and pass them to `check`, where the CPU
 * model works from blocks that `frame_blocks` packs for the same values and clock. The table test
 * compares two GPU paths with each other instead, and the last test compares whole renders
 * exactly.
 */
#include "render/fx/grid_glyph/grid_glyph.h"

#include <gtest/gtest.h>

#include "render/node/twin_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "render/defaults/defaults.h"
#include "render/fx/grid_glyph/grid_glyph_model.h"
#include "render/fx/grid_glyph/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"
#include "render/js/js.h"
#include "render/node/gpu_values.h"
#include "render/node/registry.h"
#include "render/shared/motion/packing.h"

namespace {

using nlohmann::json;
using qv::fx::grid_glyph::model::Rgba;

// The output size of each model run. At the 8-pixel cells of `with` it holds 4 x 3 cells.
constexpr qv::Size size{32, 24};

// Tones over every zone, a bright disc, a dark block, a half-covered band and
// an uncovered corner; values exact in binary16.
std::vector<Rgba> source_pixels(qv::Size s) { return qv::test::zones_picture(s, size, 14, 21); }

json defaults() { return qv::test::render_defaults("gridGlyph"); }
// Small cells so that the test picture holds many; the animation still.
json with(const json& over) {
  // The outer merge comes last, so a case's own values win: one that names `animMode` sets the
  // picture moving again, and one that names `cellSize` replaces the 8.
  return qv::js::merge(qv::js::merge(defaults(), {{"cellSize", 8}, {"spacing", 1}, {"animMode", "none"}}), over);
}

using qv::test::moves_block;

// Filled by position in the lists below, so the order of the fields matters: a case with moves has
// to spell out its time and `canvas` first.
struct Case {
  const char* why;
  json values;
  double time_s = 0;
  bool canvas = false;  // a half-size source read by the main program
  // The 68 floats that `moves_block` builds; left empty by the cases that draw without moves.
  std::optional<std::array<float, 68>> moves;
};

class GridGlyphNode : public qv::test::TwinFixture {
 protected:
  // The picture goes in as a function of the size, not as finished pixels, because a canvas case
  // needs it at half size.
  void SetUp() override { open("gridGlyph", size, source_pixels); }

  // GPU pixels against the CPU model. Tolerance: 3e-3 absolute plus 3e-3 of
  // the value (binary16 output; the platform sin, sqrt and sRGB power may
  // differ in the last float bits); pixels on a decision edge are skipped.
  void check(const std::vector<Case>& cases) {
    qv::test::GpuValues values(gpu());
    // The last figure is a pixel count, a sixth of the picture: 32 * 24 / 6 = 128.
    TwinFixture::check(cases, {3e-3f, 3e-3f, size.width * size.height / 6},
                       [&](const auto& in, const auto& pixels, qv::Size source_size) {
          // The output stays at `size` while `source_size` follows the case; the two differ only
          // for a canvas reading, and that difference is what selects the main program's path in
          // the model.
          const auto blocks = qv::fx::grid_glyph::frame_blocks(in.params, source_size, size, in.clock, in.start);
          auto want = values.settle([&] { return qv::fx::grid_glyph::model::draw(pixels, source_size, size, blocks); });
          // The model may have no answer for a case; the empty result is then handed on without
          // looking into it.
          if (want) {
            // Index 32 * 12 = 384 is the first pixel of row 12, taken as the colour to compare the
            // others with.
            const auto& paper = (*want)[size.width * 12].rgba;
            // Guards against an empty agreement: if both sides gave one flat colour, every pixel
            // would match and the case would prove nothing. Fragile pixels do not count as proof.
            EXPECT_TRUE(std::ranges::any_of(*want, [&](const auto& w) { return !w.fragile && w.rgba != paper; }))
                << "marks are drawn";
          }
          return want;
        });
  }

};

TEST_F(GridGlyphNode, RegistryAnswersWithTheNode) {
  // 66 is also the length that the key list test in params_test.cpp expects.
  qv::test::expect_node_is(*node_, "gridGlyph", 66);
  EXPECT_TRUE(node_->host_kinds().empty());
}

TEST_F(GridGlyphNode, PixelsMatchTheCpuModel) {
  // Nearly every row changes one feature from the still 8-pixel grid, so a failing row points at
  // its feature. Rows with an animation mode also carry a time, as at 0 s the motion could go
  // unseen.
  const std::vector<Case> cases = {
      {"render defaults: 15-pixel cells pulsing", defaults(), 0.4},
      {"every zone on small cells", with({})},
      {"tone curve, invert and thresholds",
       with({{"invert", true}, {"gamma", 1.8}, {"contrast", 0.5}, {"brightness", 10}, {"shadowThreshold", 0.05},
             {"highlightThreshold", 0.6}})},
      {"original colours and gain", with({{"colorMode", "original"}, {"emissiveGain", 3}})},
      {"tint mixes on display values", with({{"colorMode", "tint"}, {"lookProfile", 1}})},
      {"palette per zone", with({{"paletteMode", true}, {"palette", {"#ffffff", "#00ff00", 3}}})},
      {"transparent plate", with({{"transparent", true}})},
      {"half-opaque plate and thick strokes", with({{"backgroundOpacity", 0.5}, {"strokeWidth", 3}})},
      {"spacing fills the cell: only the plate", with({{"spacing", 9}})},
      {"pulse", with({{"animMode", "pulse"}, {"animAmount", 1}}), 0.7},
      {"shift", with({{"animMode", "shift"}, {"animAmount", 1}}), 1.3},
      {"morph", with({{"animMode", "morph"}, {"animAmount", 1.5}}), 2.1},
      {"combo", with({{"animMode", "combo"}}), 0.9},
      {"speed 0 freezes every cell at its seed", with({{"animMode", "pulse"}, {"animSpeed", 0}}), 3.3},
      {"pixel scale 0.5: 2 x 2 samples", with({{"__pixelScale", 0.5}})},
      {"unreadable values fall back", with({{"cellSize", "abc"}, {"foreground", 7}, {"gamma", "x"}})},
      {"canvas reading: a half-size source at pixel scale 2", with({{"__pixelScale", 2}, {"cellSize", 8}}), 0, true},
      {"canvas reading with the mask", with({{"__pixelScale", 2}, {"maskMode", "highlights"}}), 0, true},
  };
  check(cases);
}

// At rest each cell is worked out once into a table; the table's pixels are
// those of the program that works every cell out in place, bit for bit.
TEST_F(GridGlyphNode, TheTableOfCellsDrawsTheInPlacePixels) {
  // The reference node, given the same values and time as the fixture's node for each case.
  auto in_place = qv::fx::grid_glyph::node_in_place(gpu());
  // No row sets `fieldScatter` or moves: cells must stay home for the table to be used at all.
  const std::vector<std::pair<json, double>> cases = {
      {defaults(), 0.4},
      {with({{"lookProfile", 1}, {"colorMode", "tint"}, {"invert", true}, {"gamma", 1.8}}), 0},
      {with({{"paletteMode", true}, {"emissiveGain", 3}, {"colorMode", "original"}}), 0},
      {with({{"maskMode", "details"}, {"maskSoftness", 0.2}}), 0},
      {with({{"animMode", "combo"}, {"animAmount", 1.5}}), 0.9},
      {with({{"animMode", "shift"}, {"transparent", true}}), 1.3},
      {with({{"fieldMode", "flow"}, {"cellRotate", 0.6}, {"cellFlip", 0.5}, {"fieldGap", 0.4}}), 0.7},
      {with({{"spacing", 9}}), 0},
  };
  // The label is that of the pass that fills the table, which `draw` runs only when `table_grid`
  // finds a grid. For 8-pixel cells that grid is floor(32 / 8) + 2 = 6 columns by floor(24 / 8) +
  // 2 = 5 rows.
  for (const auto& [values, time_s] : cases) expect_same_pixels(*in_place, values, time_s, "qvstudio.gridGlyph.cells");
}

TEST_F(GridGlyphNode, MaskModesMatchTheCpuModel) {
  std::vector<Case> cases;
  // The seven names that `mask_mode_code` knows, codes 0 to 6.
  for (const char* mode : {"subject", "highlights", "shadows", "midtones", "colorful", "edges", "details"})
    cases.push_back({mode, with({{"maskMode", mode}, {"maskThreshold", 0.3}})});
  // Covers inversion and softness, which the loop above leaves at their defaults.
  cases.push_back({"inverted soft mask", with({{"maskMode", "highlights"}, {"maskInvert", true}, {"maskSoftness", 0.2}})});
  check(cases);
}

TEST_F(GridGlyphNode, FieldAndMovesMatchTheCpuModel) {
  // Complements the table test: `table_grid` gives nothing once `moves.head.y` or `field.f2.y`
  // passes 0.001, and `draw` then turns to the walking program, which the scatter and moves rows
  // are meant to reach.
  const std::vector<Case> cases = {
      {"field ripple, offset", with({{"fieldMode", "ripple"}, {"fieldDrive", 0.5}}), 0.7},
      {"field sweep, replace, shrinking gap",
       with({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.4}, {"fieldGapStyle", "shrink"}}), 1.1},
      {"field contour with the palette and cell rotation",
       with({{"fieldMode", "contour"}, {"fieldPalette", "ice"}, {"cellRotate", 0.5}}), 0.2},
      {"tone pump alone", with({{"tonePump", 0.8}}), 0.6},
      {"field spiral, offset", with({{"fieldMode", "spiral"}, {"fieldDrive", 0.5}, {"fieldScale", 3}}), 0.8},
      {"field flow, offset", with({{"fieldMode", "flow"}, {"fieldDrive", 0.6}, {"fieldScale", 2}}), 0.9},
      {"field warp, replace", with({{"fieldMode", "warp"}, {"fieldBlend", "replace"}}), 1.4},
      {"cells settle in", with({{"fieldMode", "ripple"}, {"cellSettle", 0.8}, {"loopDuration", 4}}), 1.1},
      {"cascade front half way", with({{"fieldMode", "sweep"}, {"cascade", 1}, {"loopDuration", 4}}), 1.6},
      {"field scatter walks the cells", with({{"fieldScatter", 0.8}}), 0.5},
      {"temporal dither on the ramp", with({{"fieldMode", "ripple"}, {"temporalDither", 0.8}}), 0.45},
      {"temporal dither alone", with({{"temporalDither", 1}}), 1.2},
      {"card flips", with({{"fieldMode", "sweep"}, {"cellFlip", 0.8}}), 0.9},
      {"field scatter on a flow", with({{"fieldMode", "flow"}, {"fieldScatter", 0.5}}), 2.3},
      {"field scatter with a swell of sonar rings", with({{"fieldScatter", 0.6}}), 0.7, false,
       moves_block({1, 1, 0, 0}, {{7, 2, 2, 1}, {0.25f, 0, 0, 0}})},
      {"moves: a swell of sonar rings", with({}), 0, false, moves_block({1, 1, 0, 0}, {{7, 2, 2, 1}, {0.25f, 0, 0, 0}})},
      {"moves: a cut on the edges", with({}), 0, false, moves_block({1, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}})},
      {"moves: a shift walks the cells", with({}), 0, false,
       moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.25f, 0, 0, 0}})},
      {"moves: a shift on the edges", with({}), 0, false, moves_block({1, 1, 1, 0}, {{6, 8, 3, 1}, {0.1f, 0, 0, 0}})},
      {"field scatter with a shift", with({{"fieldScatter", 0.6}}), 0.7, false,
       moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.25f, 0, 0, 0}})},
  };
  check(cases);
}

TEST_F(GridGlyphNode, EdgeCases) {
  // Moves written as JSON among the values must make the draw fail, with an error that names the
  // effect.
  qv::test::expect_moves_refused(draw(with({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}), 0, {}),
                                 "gridGlyph");

  // The loop closes at its seam: the field block's loop is 5 s here.
  const json pulsing = with({{"animMode", "combo"}, {"animSpeed", 2}});
  // Times 0 and 5 are one whole loop apart, so the frames must be equal to the bit, with no
  // tolerance, even at speed 2.
  auto start = draw(pulsing, 0, {});
  auto seam = draw(pulsing, 5, {});
  // A clock that is not a number must draw the frame of time 0.
  auto nan = draw(pulsing, std::numeric_limits<double>::quiet_NaN(), {});
  // The results are dereferenced below, so a failed draw has to end the test here.
  ASSERT_TRUE(start.ok() && seam.ok() && nan.ok());
  EXPECT_EQ(*seam, *start);
  EXPECT_EQ(*nan, *start);

  // The uncovered corner gets no plate.
  auto rest = draw(with({}), 0, {});
  ASSERT_TRUE(rest.ok()) << rest.message();
  // Pixel 0 lies in the uncovered corner; its alpha must be exactly 0.
  EXPECT_EQ((*rest)[0][3], 0);
  // Mask "Edges" (capital E) is no mask: the same as none.
  auto edges = draw(with({{"maskMode", "Edges"}}), 0, {});
  ASSERT_TRUE(edges.ok());
  EXPECT_EQ(*edges, *rest);
}

}  // namespace
