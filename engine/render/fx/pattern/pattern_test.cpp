/*
 * Compares frames drawn by the pattern node with a CPU model of the same frame, and nodes with one
 * another where two ways must give equal pixels. The large case lists run through check, which
 * rebuilds the node's blocks with blocks_of, confirms which path the case takes, and requires
 * visible ink in the model's frame. The remaining tests mostly use flat pictures, or several draws
 * in a row, for results that can be stated directly: paper, solid ink, batching, the table of
 * cells, and the return from moving to resting.
 */
#include "render/fx/pattern/pattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "render/defaults/defaults.h"
#include "render/fx/pattern/params.h"
#include "render/fx/pattern/pattern_model.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/block_testing.h"
#include "render/node/gpu_values.h"
#include "render/node/registry.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::fx::pattern::model::Rgba;
using qv::test::half;
using qv::test::moves_block;

constexpr qv::Size size{32, 32};

// A diagonal ramp through every tone band, cooler on the right, with a
// half-covered row and an uncovered corner; values exact in binary16.
std::vector<Rgba> source_pixels(qv::Size s) {
  return qv::test::picture(s, [&](uint32_t x, uint32_t y) -> Rgba {
    // Runs from 0 at the top left to 62 / 62 = 1 at the bottom right. The divisor uses the file's
    // own size, not the argument, so the picture asked for has to be that size, as in SetUp.
    const float t = static_cast<float>(x + y) / static_cast<float>(size.width + size.height - 2);
    const float a = y == 29 ? 0.5f : (x >= 28 && y >= 30) ? 0.0f : 1.0f;
    return {t, t * 0.9f + 0.05f, t * (0.6f + 0.012f * static_cast<float>(x)), a};
  });
}

json defaults() { return qv::test::render_defaults("pattern"); }
// Values in over win against the defaults, so a case lists just what it changes.
json with(const json& over) { return qv::js::merge(defaults(), over); }
// The default look of the effects spec.
json house(const json& over = json::object()) {
  return qv::js::merge(with({{"cellSize", 12}, {"variety", 0.75}, {"brightness", 0}, {"contrast", 0},
                             {"foreground", "#0f380f"}, {"background", "#9bbc0f"}}),
                       over);
}

using Case = qv::test::EffectCase;

class PatternNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("pattern", size, source_pixels); }

  // Repeats the block building of the node's draw_frame, including the two lines for sound moves.
  // A change there has to be made here too, or the model is asked for a different frame from the
  // one drawn.
  static qv::fx::pattern::Blocks blocks_of(const json& values, double time_s, const qv::StepClock& clock) {
    const qv::params::Params p = qv::test::params_of(qv::fx::pattern::key_names, values);
    const qv::FrameStart start = qv::test::start_of(qv::fx::pattern::key_names, "pattern", values, time_s, clock);
    qv::fx::pattern::Blocks b;
    b.params = qv::fx::pattern::pack_params(p, size, start.loop);
    b.params.needsEdge = start.moves.head.z;
    if (start.moves.head.x > 0.5 && start.moves.head.y > 0.001) b.params.forward = 1;
    qv::test::set_motion_blocks(b, p, start, time_s);
    return b;
  }

  // GPU pixels against the CPU model. Tolerance: 3e-3 absolute plus 4e-3 of
  // the value (binary16 targets keep 11 significant bits and the forward
  // path rounds after every blend; the platform sin, cos, atan2 and sqrt may
  // differ in the last float bits); pixels on a decision edge are skipped.
  void check(const std::vector<Case>& cases, bool forward) {
    // The wind and wobble turn by the GPU's sine and cosine.
    qv::test::GpuValues values(gpu());
    qv::test::expect_cases_match_twin(
        gpu(), *node_, source_, size, cases, {3e-3f, 4e-3f, size.width * size.height / 8},
        [&](const auto& in) -> std::optional<std::vector<qv::fx::pattern::model::Pixel>> {
          const auto b = blocks_of(in.c.values, in.c.time_s, qv::test::clock_of(in.c.moves));
          // A case listed under the wrong path could still match its pixels, but would exercise
          // the wrong program.
          EXPECT_EQ(b.params.forward > 0.5, forward) << "the case takes the path it is listed under";
          // The forward argument picks the model's path, while the flag inside the blocks still
          // steers shade_cell; the check above keeps the two in step.
          auto want = values.settle([&] { return qv::fx::pattern::model::draw(pixels_, size, b, forward); });
          if (!want) return std::nullopt;
          const Rgba paper = {static_cast<float>(b.params.bg.x), static_cast<float>(b.params.bg.y),
                              static_cast<float>(b.params.bg.z), 0};
          // Two blank frames would match and prove nothing. Red or green must leave the paper by
          // more than 0.01 on at least one pixel that is not fragile; the paper goes through half
          // first, since the model's pixels are rounded too.
          int inked = 0;
          for (const auto& w : want->pixels) {
            if (w.fragile) continue;
            if (std::fabs(w.rgba[0] - half(paper[0])) > 0.01f || std::fabs(w.rgba[1] - half(paper[1])) > 0.01f)
              ++inked;
          }
          EXPECT_GT(inked, 0) << "the frame is not all paper";
          return want->pixels;
        });
  }
};

TEST_F(PatternNode, RegistryAnswersPatternWithTheNode) {
  qv::test::expect_node_is(*node_, "pattern", 52);
  EXPECT_FALSE(node_->reads_sound());
}

TEST_F(PatternNode, RestingPixelsMatchTheCpuModel) {
  // None of these sets scatter, wind or wobble. The drift under animation shifts the lattice as a
  // whole and still counts as resting. Pixel scale 2 keeps one sample per pixel, because only
  // values under 1 add more.
  const std::vector<Case> cases = {
      {"render defaults", with({{"cellSize", 8}})},
      {"the default look", house({{"cellSize", 8}})},
      {"Security Tint", with({{"cellSize", 10}, {"variety", 1}, {"contrast", 14}, {"foreground", "#26324e"},
                              {"background", "#f5f1e4"}})},
      {"Sashiko", with({{"cellSize", 12}, {"contrast", 12}, {"foreground", "#ece7d9"}, {"background", "#1c2f57"}})},
      {"Munich 72: variety 0 keeps each band's first tile",
       with({{"cellSize", 15}, {"variety", 0}, {"contrast", 24}, {"foreground", "#1a1a1e"}, {"background", "#f5f4ec"}})},
      {"Memphis Pop: the source's colours",
       with({{"cellSize", 16}, {"variety", 1}, {"contrast", 14}, {"colorMode", "original"}, {"foreground", "#ffffff"},
             {"background", "#fbf8f0"}})},
      {"Pocket LCD", with({{"cellSize", 8}, {"variety", 0.75}, {"contrast", 8}, {"foreground", "#0f380f"},
                           {"background", "#9bbc0f"}})},
      {"multi colour, inverted, a tone curve",
       with({{"cellSize", 9}, {"colorMode", "multi"}, {"invert", true}, {"gamma", 1.7}, {"brightness", -8}})},
      {"edge glow and emissive gain", with({{"cellSize", 8}, {"edgeGlow", 0.8}, {"emissiveGain", 3}})},
      {"transparent paper", with({{"cellSize", 8}, {"transparent", true}})},
      {"animation: drift, re-deal and boil", with({{"cellSize", 8}, {"animate", true}, {"animAmount", 1}}), 1.37},
      {"animation, fast boil", with({{"cellSize", 11}, {"animate", true}, {"animSpeed", 3}, {"animAmount", 0.6}}),
       3.1},
      {"pixel scale 0.5: 2 x 2 samples", with({{"__pixelScale", 0.5}, {"cellSize", 8}})},
      {"pixel scale 0.25: 4 x 4 samples", with({{"__pixelScale", 0.25}, {"cellSize", 6}})},
      {"pixel scale 2", with({{"__pixelScale", 2}, {"cellSize", 20}})},
      {"unreadable values fall back",
       with({{"cellSize", 8}, {"variety", "?"}, {"foreground", 3}, {"gamma", "?"}, {"colorMode", 7},
             {"brightness", "b"}, {"emissiveGain", "g"}})},
  };
  check(cases, false);
}

TEST_F(PatternNode, FieldPixelsMatchTheCpuModel) {
  // These settings change tone, opacity and cell size but leave each cell on its square, hence the
  // resting path. The last number is the time in seconds: 1.6 in a loop of 4 puts the cascade case
  // 40 percent through.
  const std::vector<Case> cases = {
      {"Sonar: ripple replaces the tone, a wave gap",
       with({{"cellSize", 8}, {"fieldMode", "ripple"}, {"fieldBlend", "replace"}, {"fieldScale", 2.4},
             {"fieldSpeed", 0.5}, {"fieldGap", 0.55}}),
       0.3},
      {"Relief: contour, fade and shrink",
       with({{"cellSize", 10}, {"fieldMode", "contour"}, {"fieldDrive", 0.7}, {"fieldSpeed", 0.3}, {"fieldGap", 0.5},
             {"fieldGapStyle", "both"}}),
       0.6},
      {"sweep boosts the tone with a palette",
       with({{"cellSize", 8}, {"fieldMode", "sweep"}, {"fieldBlend", "modulate"}, {"fieldPalette", "ember"}}), 1.1},
      {"flow, offset", with({{"cellSize", 8}, {"fieldMode", "flow"}, {"fieldDrive", 0.6}, {"fieldScale", 2}}), 0.9},
      {"warp replaces the tone", with({{"cellSize", 8}, {"fieldMode", "warp"}, {"fieldBlend", "replace"}}), 1.4},
      {"cascade front half way", with({{"cellSize", 8}, {"fieldMode", "ripple"}, {"cascade", 1}, {"loopDuration", 4}}),
       1.6},
  };
  check(cases, false);
}

TEST_F(PatternNode, MovingPixelsMatchTheCpuModel) {
  // A case takes its time and then, optionally, its moves; the moves cases write a time of 0 to
  // reach that place. They go forward through the test on the moves head in blocks_of, while the
  // others rely on pack_params to set the flag.
  const std::vector<Case> cases = {
      {"scatter moves every cell", with({{"cellSize", 8}, {"scatterX", 3}, {"scatterY", 2}})},
      {"scatter in the default look", house({{"cellSize", 10}, {"scatterX", 5}, {"scatterY", 1}})},
      {"wind leans every cell", with({{"cellSize", 8}, {"windForce", 2.5}, {"windAngle", 30}})},
      {"Phosphor Weave: wobble", with({{"cellSize", 12}, {"edgeGlow", 0.25}, {"invert", true}, {"wobble", 2},
                                       {"wobbleSpeed", 0.6}, {"foreground", "#38f289"}, {"background", "#010603"}}),
       0.7},
      {"scatter with animation", with({{"cellSize", 9}, {"scatterX", 2}, {"animate", true}}), 0.9},
      {"scatter, wind and wobble together",
       with({{"cellSize", 8}, {"scatterX", 2}, {"scatterY", 2}, {"windForce", 1.5}, {"windAngle", 40}, {"wobble", 1.5},
             {"wobbleSpeed", 0.5}}),
       0.6},
      {"scatter at pixel scale 0.5: 2 x 2 samples", with({{"cellSize", 8}, {"scatterX", 2}, {"__pixelScale", 0.5}})},
      {"transparent paper drops faint cells", with({{"cellSize", 8}, {"scatterY", 2}, {"transparent", true}})},
      {"moves swell the cells", with({{"cellSize", 8}}), 0, moves_block({1, 1, 0, 0}, {{7, 8, 2, 0.9f}, {0.2f, 0, 0, 0}})},
      {"moves cut the cells", house({{"cellSize", 8}}), 0, moves_block({1, 1, 0, 0}, {{7, 8, 4, 0.8f}, {0.6f, 0, 0, 0}})},
      {"sonar rings shift the cells", with({{"cellSize", 8}}), 0,
       moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.25f, 0, 0, 0}})},
      {"a marble shift and a swell on the edges", with({{"cellSize", 6}}), 0,
       moves_block({2, 1, 1, 0}, {{7, 7, 3, 1}, {0.4f, 0, 0, 0}, {6, 2, 2, 0.9f}, {0.25f, 0, 0, 0}})},
      {"settle drops the cells in", with({{"cellSize", 8}, {"cellSettle", 0.6}, {"fieldMode", "sweep"}}), 2.2},
      {"field scatter drifts the cells", with({{"cellSize", 8}, {"fieldScatter", 0.6}}), 0.7},
      {"field scatter on a warp", with({{"cellSize", 10}, {"fieldMode", "warp"}, {"fieldScatter", 1}}), 2.3},
  };
  check(cases, true);
}

TEST_F(PatternNode, WhitePrintsPaperAndBlackPrintsSolidInk) {
  for (const bool white : {true, false}) {
    SCOPED_TRACE(white ? "white" : "black");
    const float v = white ? 1.0f : 0.0f;
    // Tone 1 meets the first band and gets the empty tile 0; tone 0 meets none and gets the solid
    // tile 1. The channels checked are 0 or 1, which binary16 holds exactly, so equality is asked
    // for.
    const qv::Target flat = upload(std::vector<Rgba>(size.width * size.height, Rgba{v, v, v, 1}));
    auto got = draw_with(*node_, with({{"cellSize", 8}, {"foreground", "#ff0000"}, {"background", "#0000ff"}}), 0,
                         &flat);
    ASSERT_TRUE(got.ok()) << got.message();
    for (const Rgba& p : *got) {
      EXPECT_EQ(p[0], white ? 0.0f : 1.0f);
      EXPECT_EQ(p[2], white ? 1.0f : 0.0f);
      EXPECT_EQ(p[3], 1.0f);
    }
  }
}

TEST_F(PatternNode, TheCanvasProgramReadsASourceOfAnotherSize) {
  // A flat source of half the output's size prints what a flat source of the
  // output's size prints: the same tone in every cell, a full matte.
  const json values = with({{"cellSize", 8}, {"foreground", "#ff0000"}, {"background", "#0000ff"}});
  for (const float v : {0.0f, 0.3f, 0.62f}) {
    SCOPED_TRACE(v);
    // Flat pictures are needed for an exact match: with detail, a cell would sample another texel
    // in the smaller source. Here each read gives v, and blending equal alphas gives 1.
    const qv::Target same = upload(std::vector<Rgba>(size.width * size.height, Rgba{v, v, v, 1}));
    const qv::Target small = upload(std::vector<Rgba>(16 * 16, Rgba{v, v, v, 1}), {16, 16});
    auto raster = draw_with(*node_, values, 0, &same);
    auto canvas = draw_with(*node_, values, 0, &small);
    ASSERT_TRUE(raster.ok() && canvas.ok());
    EXPECT_EQ(*canvas, *raster);
  }
}

TEST_F(PatternNode, AMovedCellLandsWhereTheModelPutsIt) {
  // Solid cells on a black picture: each lands whole where the model puts it.
  std::vector<Rgba> dark(size.width * size.height, Rgba{0, 0, 0, 1});
  const qv::Target flat = upload(dark);
  const json values = with({{"cellSize", 8}, {"scatterX", 5}, {"scatterY", 4}, {"foreground", "#ffffff"},
                            {"background", "#000000"}});
  const auto b = blocks_of(values, 0, {});
  auto want = qv::fx::pattern::model::draw(dark, size, b, true);
  ASSERT_TRUE(want.has_value());
  ASSERT_EQ(want->cells.size(), 25u) << "(ceil(32 / 8) + 1) squared";
  auto got = draw_with(*node_, values, 0, &flat);
  ASSERT_TRUE(got.ok()) << got.message();
  int moved = 0, checked = 0;
  for (const auto& cell : want->cells) {
    // An undrawn cell has its corner left at 0, which could be taken for a move.
    if (!cell.drawn) continue;
    EXPECT_EQ(cell.tile, 1u) << "black is the solid band";
    // Without scatter the corner would be 8 times the column and row, as nothing drifts here. The
    // comparison adds 0 or 1.
    moved += cell.x != 8.0f * static_cast<float>(cell.column) || cell.y != 8.0f * static_cast<float>(cell.row);
    // 4 is half a cell: a corner at 10.6 has its centre at 14.6, in pixel 14. Centres off the
    // picture have no pixel to look at.
    const int x = static_cast<int>(std::floor(cell.x + 4)), y = static_cast<int>(std::floor(cell.y + 4));
    if (x < 0 || y < 0 || x >= 32 || y >= 32) continue;
    EXPECT_EQ((*got)[static_cast<size_t>(y) * 32 + static_cast<size_t>(x)][0], 1.0f) << "ink at the moved centre";
    ++checked;
  }
  // Guards against a pass in which few cells moved or few centres lay on the picture.
  EXPECT_GT(moved, 10);
  EXPECT_GT(checked, 6);
  for (size_t i = 0; i < got->size(); ++i) {
    if (want->pixels[i].fragile) continue;
    EXPECT_NEAR((*got)[i][0], want->pixels[i].rgba[0], 4e-3) << i;
  }
}

TEST_F(PatternNode, SubSamplesSumToTheWholePixel) {
  // On a white picture no tile inks: the 4 x 4 weighted samples of the
  // forward path add up to the paper itself.
  const qv::Target flat = upload(std::vector<Rgba>(size.width * size.height, Rgba{1, 1, 1, 1}));
  // Scatter selects the forward path, and the pixel scale of 0.25 gives 16 samples with a weight
  // of 1/16 each. A wrong weight would show at once in the flat grey.
  const json values = with({{"cellSize", 8}, {"scatterX", 1}, {"__pixelScale", 0.25}, {"background", "#808080"}});
  auto got = draw_with(*node_, values, 0, &flat);
  ASSERT_TRUE(got.ok()) << got.message();
  // sRGB decoding of the paper: 128 / 255 = 0.502 becomes about 0.216 in linear light. The
  // tolerance below leaves room for rounding after each of the 16 additions.
  const double grey = std::pow((128 / 255.0 + 0.055) / 1.055, 2.4);
  for (const Rgba& p : *got) {
    EXPECT_NEAR(p[0], grey, 2e-3);
    EXPECT_NEAR(p[3], 1, 2e-3);
  }
}

TEST_F(PatternNode, BatchesGiveTheSamePixelsAsOneBatch) {
  // 5 x 5 cells; 3 records fit one batch, so 2 cells per batch and 13 batches.
  auto split = qv::fx::pattern::node_with_batch_limit(gpu(), 3 * 48);
  // Scatter is required, as the batch limit is handed to the forward part alone. The edge glow
  // makes the ink differ between cells, so records that were mixed up or lost would show.
  const json values = with({{"cellSize", 8}, {"scatterX", 2}, {"scatterY", 3}, {"edgeGlow", 0.4}});
  // Every sub-sample reruns the batches.
  expect_same_pixels(*split, values, 0.4);
}

// At rest each cell is shaded once into a table; the table's pixels are
// those of the program that shades every cell in place, bit for bit.
TEST_F(PatternNode, TheTableOfCellsDrawsTheInPlacePixels) {
  auto in_place = qv::fx::pattern::node_in_place(gpu());
  // Each pair is settings and time. Nothing here moves a cell, because a moving frame would go
  // through the forward part in both nodes and leave the table untested.
  const std::vector<std::pair<json, double>> cases = {
      {with({{"cellSize", 8}}), 0},
      {house({{"cellSize", 9}}), 0},
      {with({{"cellSize", 11}, {"animate", true}, {"animSpeed", 3}, {"animAmount", 0.6}}), 3.1},
      {with({{"cellSize", 9}, {"colorMode", "multi"}, {"invert", true}, {"edgeGlow", 0.8}, {"emissiveGain", 3}}), 0},
      {with({{"cellSize", 8}, {"fieldMode", "ripple"}, {"fieldGap", 0.55}, {"fieldPalette", "ember"}}), 0.4},
      {with({{"cellSize", 8}, {"transparent", true}, {"variety", 1}}), 0},
  };
  for (const auto& [values, time_s] : cases)
    expect_same_pixels(*in_place, values, time_s, "qvstudio.fx.pattern.1.cells");
}

TEST_F(PatternNode, RestAfterMovingAndBadValues) {
  const json still = with({{"cellSize", 8}});
  // One node draws all three, so state left behind by the moving frame would show in the last.
  auto before = draw(still, 0);
  auto moving = draw(with({{"cellSize", 8}, {"wobble", 2}}), 0.5);
  auto after = draw(still, 0);
  ASSERT_TRUE(before.ok() && moving.ok() && after.ok());
  // Shows that the middle frame really differed; otherwise the equality below would mean little.
  EXPECT_NE(*moving, *before);
  EXPECT_EQ(*after, *before) << "the full-frame program draws again";

  auto at_nan = draw(with({{"animate", true}}), std::numeric_limits<double>::quiet_NaN());
  auto at_zero = draw(with({{"animate", true}}), 0);
  ASSERT_TRUE(at_nan.ok() && at_zero.ok());
  EXPECT_EQ(*at_nan, *at_zero) << "a time that is not finite draws as 0";

  qv::test::expect_moves_refused(draw({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, 0), "pattern");

  // What is asked here is that a draw succeeds, not what it shows. 1e300 is beyond a float's range
  // of about 3.4e38, and a pixel scale of 1e-6 inverts to a million samples per axis before any
  // cap.
  for (const json& hostile : {json{{"cellSize", -4}}, json{{"__pixelScale", -1}}, json{{"cellSize", 1e300}},
                              json{{"cellSize", 1e300}, {"scatterX", 3}}, json{{"variety", "x"}, {"animSpeed", nullptr}},
                              json{{"__pixelScale", 1e-6}, {"scatterX", 1}},
                              json{{"__pixelScale", 1e-6}, {"cellSize", 1e-5}, {"scatterX", 1}}}) {
    auto r = draw(with(hostile), 0.3);
    EXPECT_TRUE(r.ok()) << hostile.dump() << ": " << r.message();
  }
}

TEST_F(PatternNode, ReturningToRestReleasesTheBatches) {
  // A node of its own, so the first moving draw below is the one that creates the forward part.
  auto fresh = qv::fx::pattern::node(gpu());
  auto moving = draw_with(*fresh, with({{"cellSize", 8}, {"scatterX", 2}}));
  // Calls rest() on the forward part, which the node keeps; the next moving draw has to work from
  // whatever rest() left.
  auto resting = draw_with(*fresh, with({{"cellSize", 8}}));
  auto again = draw_with(*fresh, with({{"cellSize", 8}, {"scatterX", 2}}));
  ASSERT_TRUE(moving.ok() && resting.ok() && again.ok());
  EXPECT_EQ(*moving, *again) << "moving again draws the same frame";
}

}  // namespace
