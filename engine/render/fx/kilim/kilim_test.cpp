/*
 * Checks the kilim node in three ways: its GPU pixels against the CPU model within a tolerance,
 * its table of cells against the in-place node exactly, and a few fixed results such as uncovered
 * rows and single motif cells. The fixture opens the node and supplies one source picture, and its
 * check feeds each case to both sides. The model gets its blocks from frame_blocks, the node's own
 * packing function, so those comparisons test the shading and not the packed values.
 */
#include "render/fx/kilim/kilim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "render/fx/kilim/kilim_model.h"
#include "render/fx/kilim/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/gpu_values.h"
#include "render/node/look_cases.h"
#include "render/node/registry.h"
#include "render/node/twin_fixture.h"
#include "render/shared/motion/packing.h"

namespace {

using nlohmann::json;
using qv::fx::kilim::model::Rgba;
using qv::test::half;
using qv::test::moves_block;

// Small enough to shade on the CPU for each case, and divisible by 8 so that the alpha bands start
// on whole rows.
constexpr qv::Size size{32, 32};

// A ramp over every tone, a colour wash, then a half-covered and an
// uncovered band at the bottom; values exact in binary16.
std::vector<Rgba> source_pixels(qv::Size s) {
  return qv::test::picture(s, [&](uint32_t x, uint32_t y) -> Rgba {
    const float t = static_cast<float>(x + s.width * y) / static_cast<float>(s.width * s.height);
    const float g = t * 3.7f - std::floor(t * 3.7f);
    // With 32 rows the half-covered band is rows 24 to 27 and the uncovered one rows 28 to 31.
    const float a = y >= s.height * 7 / 8 ? 0.0f : y >= s.height * 3 / 4 ? 0.5f : 1.0f;
    return {t, g, 1.0f - t, a};
  });
}

// The render defaults.
json defaults() { return qv::test::render_defaults("kilim"); }
// Values in `over` replace the defaults, so a case lists only what it changes.
json with(const json& over) { return qv::js::merge(defaults(), over); }

using Case = qv::test::EffectCase;  // canvas: a source of half the output size

class KilimNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("kilim", size, source_pixels); }

  // GPU pixels against the CPU model. Tolerance: 3e-3 absolute plus 3e-3 of
  // the value (binary16 output keeps 11 significant bits; the platform pow
  // and smoothstep may differ in the last float bits); pixels on a zone
  // threshold or the edge of a stitch's cell are skipped.
  void check(const std::vector<Case>& cases) {
    qv::test::GpuValues values(gpu());
    // The last limit is a quarter of the picture, 256 of 1024 pixels.
    TwinFixture::check(cases, {3e-3f, 3e-3f, size.width * size.height / 4},
                       [&](const auto& in, const std::vector<Rgba>& px, qv::Size src) {
                         return values.settle([&] {
                           // The step clock stays at its default here; the time comes from the
                           // case's own start. The source size is passed on because canvas cases
                           // use a smaller picture, which the model recognises by its size.
                           return qv::fx::kilim::model::draw(
                               px, src, qv::fx::kilim::frame_blocks(in.params, src, size, {}, in.start));
                         });
                       });
  }
};

TEST_F(KilimNode, RegistryAnswersKilimWithTheNode) {
  qv::test::expect_node_is(*node_, "kilim", 59);
  EXPECT_TRUE(node_->host_kinds().empty());
  EXPECT_FALSE(node_->reads_sound());
}

TEST_F(KilimNode, PixelsMatchTheCpuModel) {
  // After the settings come the time, the moves and the canvas flag. Each case aims at a branch of
  // the shading or a fallback of the packing. The custom palette has six entries, so it is
  // accepted whole and its unreadable ones turn white. Shadow 0.35 and highlight 0.6 cross the
  // fixed edges 0.30 and 0.70, which leaves zones 1 and 4 without tones. On the half-size canvas a
  // stitch of 6 covers 3 source pixels.
  const std::vector<Case> cases = {
      {"render defaults", defaults()},
      {"graduated set, large stitches", with({{"patternStyle", "graduated"}, {"stitchSize", 8}})},
      {"diamonds, berber, tile scale 0.4", with({{"patternStyle", "diamonds"}, {"palettePreset", "berber"},
                                                 {"tileScale", 0.4}})},
      {"stars, tatreez, aspect 1.6", with({{"patternStyle", "stars"}, {"palettePreset", "tatreez"},
                                           {"stitchAspect", 1.6}})},
      {"geometric, persian, tone curve",
       with({{"patternStyle", "geometric"}, {"palettePreset", "persian"}, {"gamma", 2.2}, {"contrast", 30},
             {"brightness", -10}, {"invert", true}})},
      {"kurdish, anatolian, tile scale 3", with({{"patternStyle", "kurdish"}, {"palettePreset", "anatolian"},
                                                 {"tileScale", 3}, {"stitchSize", 3}})},
      {"ottoman, original colours, gain 2", with({{"palettePreset", "ottoman"}, {"colorMode", "original"},
                                                  {"emissiveGain", 2}})},
      {"clear cloth and half ground", with({{"transparent", true}, {"backgroundOpacity", 0.5}})},
      {"ground opacity 0.3", with({{"backgroundOpacity", 0.3}, {"paletteJitter", 0}})},
      {"custom palette with unreadable entries",
       with({{"palette", {"#ff0000", 4, "#00ff00", "zz", "#0000ff", "#abc"}}, {"palettePreset", "x"}})},
      {"weft shimmer and wander", with({{"animate", true}, {"animAmount", 1.2}, {"animSpeed", 2}}), 1.7},
      {"thresholds that empty zones 1 and 4", with({{"shadowThreshold", 0.35}, {"highlightThreshold", 0.6}})},
      {"unreadable numbers", with({{"stitchSize", "x"}, {"gamma", "y"}, {"tileScale", nullptr}, {"motifBright", "z"}})},
      {"pixel scale 2 on a canvas half the size", with({{"__pixelScale", 2}, {"stitchSize", 6}}), 0, {}, true},
      {"clear cloth on a canvas", with({{"__pixelScale", 2}, {"transparent", true}}), 0, {}, true},
  };
  check(cases);
}

TEST_F(KilimNode, NamedLooksMatchTheCpuModel) { check(qv::test::look_cases("kilim")); }

TEST_F(KilimNode, FieldPixelsMatchTheCpuModel) {
  // Between them these reach the tone blend, the gap that both fades and thins the thread, the
  // field palette and the reveal. The times are not zero, so that a field's phase has moved on.
  // Scatter changes no position because shade shifts pixels by the moves alone.
  const std::vector<Case> cases = {
      {"field contour, offset", with({{"fieldMode", "contour"}, {"fieldDrive", 0.5}, {"fieldScale", 3}}), 0.7},
      {"field sweep, replace, gap", with({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.5},
                                          {"fieldGapStyle", "both"}}), 1.1},
      {"field palette recolours the wool", with({{"fieldMode", "ripple"}, {"fieldPalette", "ember"}}), 0.2},
      {"tone pump", with({{"tonePump", 0.9}}), 0.6},
      {"field flow, offset", with({{"fieldMode", "flow"}, {"fieldDrive", 0.6}, {"fieldScale", 2}}), 0.9},
      {"field warp, modulate", with({{"fieldMode", "warp"}, {"fieldBlend", "modulate"}}), 1.4},
      {"cells settle in", with({{"fieldMode", "ripple"}, {"cellSettle", 0.8}, {"loopDuration", 4}}), 1.1},
      {"cascade front half way", with({{"fieldMode", "sweep"}, {"cascade", 1}, {"loopDuration", 4}}), 1.6},
      {"field scatter moves nothing here", with({{"fieldMode", "contour"}, {"fieldScatter", 0.7}}), 0.5},
  };
  check(cases);
}

TEST_F(KilimNode, MovesPixelsMatchTheCpuModel) {
  // Settings and time stay fixed, so only the moves differ. The first case changes the thread's
  // width, the second needs the edge features that frame_blocks switches on through style.w, and
  // the third runs the two-round search for the shifted cell.
  const std::vector<Case> cases = {
      {"moves: thread swells over the whole picture", defaults(), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: edges cut, reading edge features", defaults(), 0,
       moves_block({2, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}, {1, 2, 1, 0.5f}, {0.6f, 0, 0, 0}})},
      {"moves: a shift slides cells", defaults(), 0, moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
  };
  check(cases);
}

// Each stitch cell is worked out once into a table; the table's pixels are
// those of the program that works every cell out in place, bit for bit.
TEST_F(KilimNode, TheTableOfCellsDrawsTheInPlacePixels) {
  // Built on the same device as the registry's node, so the exact comparison involves one GPU
  // only. It is declared outside the loops and serves all the cases below.
  auto in_place = qv::fx::kilim::node_in_place(gpu());
  // Chosen where a stored cell could differ from a computed one: a stitch of 5.5 puts cell edges
  // inside pixels, a tile scale of 3 makes tiles wider than the picture, and shimmer and field add
  // values that belong to a whole cell.
  const std::vector<std::pair<json, double>> cases = {
      {defaults(), 0},
      {with({{"patternStyle", "graduated"}, {"stitchSize", 5.5}, {"stitchAspect", 1.6}}), 0},
      {with({{"patternStyle", "kurdish"}, {"palettePreset", "anatolian"}, {"tileScale", 3}, {"stitchSize", 3}}), 0},
      {with({{"colorMode", "original"}, {"gamma", 2.2}, {"contrast", 30}, {"invert", true}, {"emissiveGain", 2}}), 0},
      {with({{"transparent", true}, {"backgroundOpacity", 0.5}}), 0},
      {with({{"animate", true}, {"animAmount", 1.2}, {"animSpeed", 2}, {"paletteJitter", 0.8}}), 1.7},
      {with({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.5}, {"fieldGapStyle", "both"}}), 1.1},
      {with({{"fieldMode", "ripple"}, {"fieldPalette", "ember"}, {"tonePump", 0.9}}), 0.2},
  };
  for (const auto& [values, time_s] : cases) expect_same_pixels(*in_place, values, time_s, "qvstudio.fx.kilim.cells");

  // Sound moves: a shift walks points off their cells, a cut on the edges
  // sizes them; the records are the cells' own.
  for (const auto& moves : {qv::test::moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}}),
                            qv::test::moves_block({1, 1, 1, 0}, {{7, 8, 4, 0.8f}, {0.6f, 0, 0, 0}})})
    expect_same_pixels(*in_place, with({}), 0.4, "qvstudio.fx.kilim.cells", qv::test::clock_of(moves));
}

TEST_F(KilimNode, CoverageAndFailures) {
  // The bottom band is uncovered: fully transparent on opaque cloth, ground included.
  auto got = draw(defaults(), 0, {});
  ASSERT_TRUE(got.ok()) << got.message();
  // Starts two rows into the band, at row 30, which leaves a margin below the half-covered rows.
  for (uint32_t y = size.height * 7 / 8 + 2; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x) {
      const Rgba& px = (*got)[y * size.width + x];
      EXPECT_EQ(px[3], 0) << x << ", " << y;
      // Alpha alone would not show that the cell was dropped: in the model, a pixel that reaches
      // the ground step with no coverage still carries the cloth's colour.
      EXPECT_EQ(px[0], 0) << x << ", " << y;
    }

  // A time that is not finite draws as time 0.
  const json moving = with({{"animate", true}, {"animAmount", 1}});
  auto at_zero = draw(moving, 0, {});
  auto at_nan = draw(moving, std::numeric_limits<double>::quiet_NaN(), {});
  // Both results must hold pixels before they are dereferenced below.
  ASSERT_TRUE(at_zero.ok() && at_nan.ok());
  EXPECT_EQ(*at_nan, *at_zero);

  // The draw must fail instead of ignoring the entry; the settings hold nothing but the moves.
  qv::test::expect_moves_refused(draw({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, 0, {}),
                                 "kilim");
}

// Calls motif_hit directly, without the GPU, so a wrong shape shows up by cell and not as a pixel
// difference. For the plus on n = 5 the middle is 2 and the arms reach 1 cell, so (2, 1) hits and
// (2, 0) misses.
TEST(KilimMotifs, ShapesOnTheirTiles) {
  using qv::fx::kilim::model::motif_hit;
  // The tile size stands second here but is the last argument of motif_hit.
  struct Row {
    int kind, n, x, y;
    bool hit;
    const char* why;
  } rows[] = {
      {8, 5, 2, 2, false, "empty never hits"},
      {0, 5, 2, 0, false, "plus arms stop one short of the edge"},
      {0, 5, 2, 1, true, "plus arm"},
      {7, 7, 3, 1, true, "diamond outline: the inner ring"},
      {7, 7, 3, 3, false, "diamond outline: hollow"},
      {2, 9, 4, 4, true, "framed diamond: centre"},
      {3, 5, 2, 2, true, "concentric: centre"},
      {11, 5, 2, 4, false, "pyramid: the last row is empty"},
      {11, 5, 0, 2, true, "pyramid: |dx| <= y"},
      {12, 7, 3, 0, true, "pyramid outline apex"},
      {9, 13, 6, 12, true, "tree of life trunk"},
      {10, 9, 4, 4, true, "ram's horn centre"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the text names the shape.
  for (const Row& r : rows) EXPECT_EQ(motif_hit(r.kind, r.x, r.y, r.n), r.hit) << r.why;
}

}  // namespace
