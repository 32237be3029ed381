#include "render/fx/paper_print/paper_print.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/fx/paper_print/paper_print_model.h"
#include "render/fx/paper_print/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/registry.h"
#include "render/node/twin_fixture.h"
#include "render/shared/motion/packing.h"

namespace {

using nlohmann::json;
using qv::test::moves_block;
using qv::test::Rgba;
using qv::test::upload_half;

// Tones from black to white across with a coloured patch and a see-through
// corner, then a half-covered and an uncovered row; values exact in binary16.
std::vector<Rgba> source_pixels(qv::Size s) {
  return qv::test::picture(s, [&](uint32_t x, uint32_t y) -> Rgba {
    const float u = (x + 0.5f) / s.width, v = (y + 0.5f) / s.height;
    const float t = u * u * (0.7f + 0.3f * std::sin(v * 4.0f));
    float r = t, g = t * 0.97f, b = t * 0.9f;
    if (u > 0.6f && v < 0.35f) r = 0.6f, g = 0.25f, b = 0.1f;
    float a = y + 2 == s.height ? 0.5f : y + 1 == s.height ? 0.0f : 1.0f;
    if (u < 0.2f && v > 0.8f) a = 0;
    return {r, g, b, a};
  });
}

// The render defaults.
json defaults() { return qv::test::render_defaults("paperPrint"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }
// The house geometry of the looks.
json house(const json& over = json::object()) {
  return qv::js::merge(with({{"blockSize", 6}, {"blockShape", "wide"}, {"deepShadowThreshold", 0.16},
                             {"shadowThreshold", 0.38}, {"midThreshold", 0.7}, {"highlightThreshold", 0.94},
                             {"invert", true}, {"verticalLineIntensity", 0.25}, {"paperGrain", 0.2},
                             {"diagonalHatch", 0}, {"contrast", 12}, {"gamma", 1.1}}),
                       over);
}

using Case = qv::test::RasterCase;
using qv::test::Raster;

class PaperPrintNode : public qv::test::RasterFixture {
 protected:
  void SetUp() override { open("paperPrint", {24, 24}, source_pixels); }

  // GPU pixels against the CPU model. Tolerance: 3e-3 absolute plus 3e-3 of
  // the value (binary16 output; the platform pow and the field's sine may
  // differ in the last float bits); pixels that hang on a decision within a
  // hair of its edge are skipped, at most a quarter of them.
  void check(const std::vector<Case>& cases) {
    RasterFixture::check(cases, {3e-3f, 3e-3f, size_.width * size_.height / 4},
                         [&](const auto& in, const auto& pixels, qv::Size source_size) {
                           auto block = qv::fx::paper_print::pack_params(in.params, size_, in.start.loop);
                           block.flags.x = in.start.moves.head.z;
                           return qv::fx::paper_print::model::draw(pixels, source_size, size_, block, in.start.moves,
                                                                   in.start.field);
                         });
  }
};

TEST_F(PaperPrintNode, RegistryAnswersPaperPrintWithTheNode) {
  qv::test::expect_node_is(*node_, "paperPrint", 66);
}

TEST_F(PaperPrintNode, PixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"render defaults", defaults()},
      {"the default look", house({{"paperColor", "#040806"}, {"midColor", "#1e9e4d"}, {"shadowColor", "#4dff84"}})},
      {"Fluoro Riso", with({{"blockSize", 7}, {"paperColor", "#f2e8dc"}, {"midColor", "#ff48b0"},
                             {"shadowColor", "#20365c"}, {"paperGrain", 0.5}, {"diagonalHatch", 0.4},
                             {"contrast", 10}, {"gamma", 1.05}})},
      {"Color Proof: colour follow", with({{"blockSize", 7}, {"midDensity", 1}, {"verticalLineIntensity", 0.4},
                                           {"paperColor", "#fbfaf5"}, {"midColor", "#8a8a8a"},
                                           {"shadowColor", "#141414"}, {"colorFollow", 0.85}, {"paperGrain", 0.3},
                                           {"diagonalHatch", 0.25}, {"contrast", 8}})},
      {"Cyanotype Field", with({{"blockSize", 7}, {"midDensity", 0.9}, {"deepShadowThreshold", 0.3},
                                 {"shadowThreshold", 0.52}, {"midThreshold", 0.8}, {"highlightThreshold", 0.92},
                                 {"shadowDensity", 0.95}, {"verticalLineIntensity", 0.35},
                                 {"paperColor", "#f6f1e2"}, {"midColor", "#4f7fa8"}, {"shadowColor", "#0e3556"},
                                 {"paperGrain", 0.55}, {"diagonalHatch", 0.15}, {"contrast", 12}})},
      {"Sunset Screenprint", with({{"verticalLineIntensity", 0.5}, {"paperColor", "#f5ead6"},
                                    {"midColor", "#ff6c2f"}, {"shadowColor", "#41235c"}, {"paperGrain", 0.45},
                                    {"diagonalHatch", 0.4}, {"contrast", 16}, {"gamma", 0.95}})},
      {"Red Ribbon", with({{"blockSize", 6}, {"blockShape", "wide"}, {"midDensity", 1}, {"midThreshold", 0.74}, {"highlightThreshold", 0.9},
                            {"scanlineThickness", 1.2}, {"verticalLineIntensity", 0.15}, {"paperColor", "#e9efdd"},
                            {"midColor", "#c53028"}, {"shadowColor", "#22242a"}, {"paperGrain", 0.35},
                            {"diagonalHatch", 0.2}, {"contrast", 6}})},
      {"Lime on Cream", house()},
      {"Hot Magenta", house({{"paperColor", "#f7f1ea"}, {"midColor", "#ff3d8a"}, {"shadowColor", "#1a0a14"},
                             {"accentColor", "#1a0a14"}})},
      {"Kraft Navy", house({{"paperColor", "#d4b687"}, {"midColor", "#1a3a8a"}, {"shadowColor", "#1a1408"}})},
      {"tall bars, ink gain 3", with({{"blockShape", "tall"}, {"emissiveGain", 3}, {"blockSize", 6}})},
      {"transparent paper", with({{"transparent", true}, {"blockSize", 6}})},
      {"clear paper, opaque inks", with({{"backgroundOpacity", 0}, {"blockSize", 6}})},
      {"press feed", with({{"animate", true}, {"animAmount", 1}, {"blockSize", 4}}), 1.3},
      {"pixel scale 2", with({{"__pixelScale", 2}, {"blockSize", 12}, {"scanlineSpacing", 6},
                              {"scanlineThickness", 3}})},
      {"pixel scale 0.5: 2 x 2 sub-samples", with({{"__pixelScale", 0.5}, {"blockSize", 4}})},
      {"pixel scale 0.4: 3 x 3 sub-samples", with({{"__pixelScale", 0.4}, {"blockSize", 4}})},
      {"unreadable values fall back", with({{"blockSize", "x"}, {"paperColor", 3}, {"midColor", "nope"},
                                            {"midDensity", "x"}, {"gamma", "x"}, {"scanlineSpacing", "x"}})},
  };
  check(cases);
}

TEST_F(PaperPrintNode, FieldPixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"Sonar: ripple with a gap", with({{"fieldMode", "ripple"}, {"fieldDrive", 0.75}, {"fieldScale", 2.4},
                                         {"fieldSpeed", 0.5}, {"fieldGap", 0.55}, {"blockSize", 6}}), 0.7},
      {"Relief: contour, fade and shrink", with({{"fieldMode", "contour"}, {"fieldDrive", 0.7}, {"fieldScale", 4},
                                                 {"fieldSpeed", 0.3}, {"fieldGap", 0.5},
                                                 {"fieldGapStyle", "both"}, {"blockSize", 6}}), 1.1},
      {"Tracer: the palette inks", with({{"fieldMode", "contour"}, {"fieldDrive", 0.5}, {"fieldScale", 6},
                                         {"fieldSpeed", 0.35}, {"paletteMarch", 0.6}, {"fieldPalette", "ember"},
                                         {"blockSize", 6}}), 0.4},
      {"tone pump alone", with({{"tonePump", 0.9}, {"blockSize", 6}}), 0.6},
  };
  check(cases);
}

TEST_F(PaperPrintNode, MovesPixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"moves: a swell grows the blocks", with({{"blockSize", 6}}), 0,
       moves_block({1, 0.7f, 0, 0}, {{7, 2, 2, 0.9f}, {0.25f, 0, 0, 0}})},
      {"moves: a cut on the edges thins the solid blocks", with({{"blockSize", 6}}), 0,
       moves_block({1, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}})},
  };
  check(cases);
}

TEST_F(PaperPrintNode, CanvasProgramReadsTheSourceInItsOwnPixels) {
  check({{"canvas at half the output's size", with({{"__pixelScale", 2}, {"blockSize", 8}}), 0, std::nullopt,
          Raster::small},
         {"canvas, house look", house({{"__pixelScale", 2}, {"blockSize", 12}}), 0, std::nullopt, Raster::small}});
}

// Each block's reads and gate noises are worked out once a frame into a
// table; the table's pixels are those of the print that reads every block in
// place, bit for bit.
TEST_F(PaperPrintNode, TheBlockTableDrawsTheInPlacePixels) {
  auto in_place = qv::fx::paper_print::node_in_place(gpu());
  // A source of the output's size at the values' pixel scale and with 2 x 2
  // sub-samples, or the canvas at its own size; the node draws the table
  // unless `drawn` is false, the other none.
  auto expect_same_pixels = [&](const json& values, double time_s, const qv::StepClock& clock = {},
                                Raster raster = Raster::same, bool drawn = true) {
    for (double scale : {1.0, 0.5}) {
      if (raster != Raster::same && scale != 1.0) continue;
      const json v = scale == 1.0 ? values : qv::js::merge(values, {{"__pixelScale", scale}});
      const qv::Target& source = sources_.target_of(raster);
      std::optional<qv::Result<std::vector<Rgba>>> table, in_place_pixels;
      const auto table_passes = qv::test::pass_labels(
          [&] { table.emplace(qv::test::apply_node(gpu(), *node_, source, size_, v, time_s, clock)); });
      const auto in_place_passes = qv::test::pass_labels(
          [&] { in_place_pixels.emplace(qv::test::apply_node(gpu(), *in_place, source, size_, v, time_s, clock)); });
      ASSERT_TRUE(table->ok()) << table->message();
      ASSERT_TRUE(in_place_pixels->ok()) << in_place_pixels->message();
      const std::string what = v.dump() + " at pixel scale " + std::to_string(scale);
      qv::test::expect_same_bits(**table, **in_place_pixels, what);
      const char* pass =
          raster == Raster::same ? "qvstudio.fx.paperPrint.blocks" : "qvstudio.fx.paperPrint.canvas.blocks";
      EXPECT_EQ(qv::test::has_label(table_passes, pass), drawn) << what;
      EXPECT_FALSE(qv::test::has_label(in_place_passes, pass)) << what;
    }
  };
  const std::vector<std::pair<json, double>> cases = {
      {defaults(), 0},
      {house(), 0},
      // An edge of 2.3 pixels, not whole quarters: every tap clear of a tie of
      // the rounding.
      {house({{"blockSize", 2.3}, {"blockShape", "tall"}, {"colorFollow", 0.7}}), 0},
      {with({{"blockSize", 4.5}, {"transparent", true}, {"invert", true}, {"shadowThreshold", 0.6}}), 0},
      {with({{"animate", true}, {"animAmount", 1.3}, {"diagonalHatch", 0.8}}), 0.7},
      {house({{"fieldMode", "ripple"}, {"fieldGap", 0.5}, {"fieldGapStyle", "both"}, {"tonePump", 0.9}}), 0.6},
      {house({{"fieldMode", "contour"}, {"fieldPalette", "ember"}, {"fieldBlend", "replace"}}), 1.1},
  };
  for (const auto& [values, time_s] : cases) expect_same_pixels(values, time_s);

  // Sound moves: a shift lands samples on other blocks, a cut thins the solid
  // ones; their reads are the table's.
  for (const auto& moves : {moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}}),
                            moves_block({1, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}})})
    expect_same_pixels(house(), 0.4, qv::test::clock_of(moves));

  expect_same_pixels(with({{"__pixelScale", 2}, {"blockSize", 8}}), 0, {}, Raster::small);
  // The press feed takes a kept block's column noise from the noise table.
  expect_same_pixels(with({{"__pixelScale", 2}, {"blockSize", 8}, {"animate", true}, {"animAmount", 1}}), 0.7, {},
                     Raster::small);
  expect_same_pixels(house({{"__pixelScale", 2}, {"blockSize", 12}, {"transparent", true}}), 0, {}, Raster::small);

  // An edge a hair over 2 pixels puts the first taps within the float error of
  // a tie (0.25 x 2.0000002 is 6e-8 past 0.5): no table, the in-place pixels.
  expect_same_pixels(house({{"blockSize", 2.0000002}}), 0, {}, Raster::same, false);
}

// The grain and block tables are kept across frames; a frame the caller drops
// after drawing them must not leave them counted as drawn.
TEST_F(PaperPrintNode, DroppedFramesLeaveTheKeptTablesAsAFreshNodeHasThem) {
  const json scale1 = house({{"paperGrain", 0.5}});
  // Pixel scale 2 keeps the grain table's size and draws it again.
  const json scale2 = house({{"paperGrain", 0.5}, {"__pixelScale", 2}, {"blockSize", 12}});
  struct Step {
    json values;
    bool dropped;
  };
  struct Row {
    const char* why;
    std::vector<Step> steps;
  } rows[] = {
      {"the first frame dropped", {{scale1, true}, {scale1, false}}},
      {"a frame at another pixel scale dropped", {{scale1, false}, {scale2, true}, {scale2, false}, {scale1, false}}},
      {"the same frame dropped twice", {{scale2, true}, {scale2, true}, {scale2, false}}},
  };
  const qv::Target& source = sources_.target_of(Raster::same);
  for (const Row& r : rows) {
    std::unique_ptr<qv::Node> kept = qv::node(gpu(), "paperPrint");
    ASSERT_TRUE(kept);
    for (const Step& step : r.steps) {
      if (step.dropped) {
        const qv::Target output = gpu().target(size_, "test.paperPrint.dropped");
        auto recorded = gpu().scoped([&]() -> qv::Result<void> {
          qv::Frame frame = gpu().frame();
          return kept->apply(gpu(), frame, source, output, 0, step.values, {});
        });
        ASSERT_TRUE(recorded.ok()) << r.why << ": " << recorded.message();
        continue;
      }
      std::unique_ptr<qv::Node> fresh = qv::node(gpu(), "paperPrint");
      ASSERT_TRUE(fresh);
      auto got = qv::test::apply_node(gpu(), *kept, source, size_, step.values, 0, {});
      auto want = qv::test::apply_node(gpu(), *fresh, source, size_, step.values, 0, {});
      ASSERT_TRUE(got.ok()) << got.message();
      ASSERT_TRUE(want.ok()) << want.message();
      EXPECT_EQ(*got, *want) << r.why;
    }
  }
}

TEST_F(PaperPrintNode, ExactEdgeCases) {
  const qv::Size size{16, 16};
  // White is a highlight everywhere: bare paper without grain or hatch.
  const std::vector<Rgba> white(size.width * size.height, Rgba{1, 1, 1, 1});
  auto light = upload_half(gpu(), size, white, "test.paperPrint.white");
  ASSERT_TRUE(light.ok());
  const json bare = with({{"paperGrain", 0}, {"diagonalHatch", 0}, {"paperColor", "#ffffff"}});
  auto got = qv::test::apply_node(gpu(), *node_, *light, size, bare, 0, {});
  ASSERT_TRUE(got.ok()) << got.message();
  for (const Rgba& p : *got) EXPECT_EQ(p, (Rgba{1, 1, 1, 1}));

  // A frame with no coverage anywhere draws nothing, paper included.
  const std::vector<Rgba> clear(size.width * size.height, Rgba{0, 0, 0, 0});
  auto none = upload_half(gpu(), size, clear, "test.paperPrint.clear");
  ASSERT_TRUE(none.ok());
  got = qv::test::apply_node(gpu(), *node_, *none, size, defaults(), 0, {});
  ASSERT_TRUE(got.ok()) << got.message();
  for (const Rgba& p : *got) EXPECT_EQ(p, (Rgba{0, 0, 0, 0}));

  qv::test::expect_moves_refused(
      qv::test::apply_node(gpu(), *node_, *light, size,
                           {{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, 0, {}),
      "paperPrint");
}

}  // namespace
