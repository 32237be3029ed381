/*
 * Draws the "ribbonScan" node on the GPU and compares its pixels with the CPU model in
 * ribbon_scan_model.h. The fixture keeps each picture twice, as a target for the node and as a
 * vector for the model, and the two must stay the same picture. Each test builds a table of cases,
 * and the vector's element type picks the check overload: Case draws from the full-size source,
 * LayerCase may switch to the small canvas and add a layer picture. Both overloads pack the params
 * block for the model from the values and loop the node was started with, so a mismatch points at
 * the drawing rather than at the input.
 */
#include "render/fx/ribbon_scan/ribbon_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/fx/ribbon_scan/params.h"
#include "render/fx/ribbon_scan/ribbon_scan_model.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/effect_kit.h"
#include "render/node/node_fixture.h"
#include "render/node/registry.h"

namespace {

using nlohmann::json;
using qv::fx::ribbon_scan::model::Rgba;
using qv::test::moves_block;

// The canvas is half the output each way, which fits the rows at pixel scale 2; the row at scale 3
// draws from the same canvas.
constexpr qv::Size size{48, 40};
constexpr qv::Size canvas_size{24, 20};

json defaults() { return qv::test::render_defaults("ribbonScan"); }
// Keys missing from `over` stay at the render default, so a row shows just what it changes.
json with(const json& over) { return qv::js::merge(defaults(), over); }

using Case = qv::test::EffectCase;

// A row that may draw from the canvas source and hand the layer's picture.
struct LayerCase {
  const char* why;
  json values;
  double time_s = 0;
  // Given by hand as a packed block; empty means the row brings no moves.
  std::optional<std::array<float, 68>> moves;
  // False draws from the full-size source, true from the 24 x 20 canvas.
  bool canvas = false;
  // When set this has to be `layer_`: the model is then handed `layer_pixels_`, whichever target
  // stands here.
  std::optional<qv::Target> picture;
};

class RibbonScanNode : public qv::test::NodeFixture {
 protected:
  void SetUp() override {
    // The vectors are filled by their member initializers, which run before SetUp, so they are
    // ready to load here.
    open("ribbonScan", qv::test::hills_picture(size), size);
    load(canvas_, canvas_pixels_, canvas_size);
    load(layer_, layer_pixels_, size);
  }

  // GPU pixels against the CPU model. Tolerance: 3e-3 absolute plus 3e-3 of
  // the value (binary16 output; the platform pow of the tone curve); pixels
  // on the mask threshold, a column step or a palette cut are skipped, at
  // most a quarter.
  void check(const std::vector<Case>& cases) {
    // A quarter of the picture is 48 x 40 / 4 = 480 pixels that may be skipped.
    qv::test::expect_cases_match_twin(gpu(), *node_, source_, size, cases, {3e-3f, 3e-3f, size.width * size.height / 4},
                                      [&](const auto& in) {
                                        auto b = qv::fx::ribbon_scan::pack_params(in.params, size, in.start.loop);
                                        // Taken from the moves block after packing, since
                                        // pack_params is not given the moves. Without it the model
                                        // would miss the edge request of a row that carries one.
                                        b.needsEdge = in.start.moves.head.z;
                                        return qv::fx::ribbon_scan::model::draw(pixels_, size, b, in.start.moves);
                                      });
  }

  void check(const std::vector<LayerCase>& cases) {
    // The written return type matters: without it the lambda would return a copy of the target
    // instead of a reference.
    qv::test::expect_cases_match_twin(
        gpu(), *node_, [&](const LayerCase& c) -> const qv::Target& { return c.canvas ? canvas_ : source_; }, size,
        cases, {3e-3f, 3e-3f, size.width * size.height / 4}, [&](const auto& in) {
          auto b = qv::fx::ribbon_scan::pack_params(in.params, size, in.start.loop);
          b.needsEdge = in.start.moves.head.z;
          // Layer holds a reference to the pixels, so it may point at the fixture's member but not
          // at a temporary. It is built for each case and passed on just when the row has a
          // picture.
          const qv::fx::ribbon_scan::model::Layer layer{layer_pixels_, size};
          return qv::fx::ribbon_scan::model::draw(in.c.canvas ? canvas_pixels_ : pixels_,
                                                  in.c.canvas ? canvas_size : size, b, in.start.moves,
                                                  in.c.picture ? &layer : nullptr);
        });
  }

  std::vector<Rgba> canvas_pixels_ = qv::test::hills_picture(canvas_size);
  // Crossed ramps, unlike the hills, so a read of the wrong picture shows.
  std::vector<Rgba> layer_pixels_ = qv::test::picture(size, [](uint32_t x, uint32_t y) -> Rgba {
    // Red and green run the full 0 to 1, as the last column is 47 and the last row 39. Blue
    // repeats in five steps along x + y: at (47, 39) it is 86 % 5 = 1, so 0.25.
    return {static_cast<float>(x) / 47.0f, 1.0f - static_cast<float>(y) / 39.0f, static_cast<float>((x + y) % 5) / 4.0f,
            1.0f};
  });
  qv::Target canvas_, layer_;
};

TEST_F(RibbonScanNode, RegistryAnswersRibbonScanWithTheNode) {
  qv::test::expect_node_is(*node_, "ribbonScan", 58);
  EXPECT_FALSE(node_->reads_sound());
}

TEST_F(RibbonScanNode, PixelsMatchTheCpuModel) {
  // The last row feeds each reader a value of the wrong kind or range, so the fallbacks are drawn
  // as well as packed.
  const std::vector<Case> cases = {
      {"render defaults", defaults(), 0.7},
      {"wave shift, narrow columns", with({{"shiftMode", "wave"}, {"colWidth", 5}, {"shiftAmount", 9}}), 1.2},
      {"luminance shift", with({{"shiftMode", "luminance"}, {"shiftAmount", 20}})},
      {"random jumps", with({{"shiftMode", "random"}}), 2.3},
      {"frozen, still wandering", with({{"animated", false}, {"animAmount", 1}}), 1.6},
      {"original colours, dense beads", with({{"colorTheme", "original"}, {"capsuleDensity", 0.9},
                                              {"capsuleWidth", 6}, {"capsuleHeight", 20}}), 0.4},
      {"mono, cyber and amber", with({{"colorTheme", "cyber"}, {"colorThreshold", 0.3}})},
      {"amber", with({{"colorTheme", "amber"}, {"shading", 0}})},
      {"mono, strong tone", with({{"colorTheme", "mono"}, {"gamma", 1.7}, {"contrast", 20}, {"emissiveGain", 3}})},
      {"subject mask on paper", with({{"maskMode", "subject"}, {"background", "#203040"}})},
      {"highlights, inverted, transparent", with({{"maskMode", "highlights"}, {"maskInvert", true},
                                                  {"transparent", true}, {"maskThreshold", 0.4}})},
      {"edges", with({{"maskMode", "edges"}, {"maskThreshold", 0.05}})},
      {"fine program at pixel scale 0.5", with({{"__pixelScale", 0.5}}), 0.9},
      {"pixel scale 2", with({{"__pixelScale", 2}, {"colWidth", 1}})},
      {"unreadable values", with({{"colorTheme", "neon"}, {"shiftMode", 5}, {"maskMode", "everywhere"},
                                  {"gamma", 0}, {"background", "red"}, {"colWidth", "x"}})},
  };
  check(cases);
}

TEST_F(RibbonScanNode, MovesPixelsMatchTheCpuModel) {
  // The first group is the block's head. Its third lane is what check copies into `needsEdge`: 1
  // in the edges row, 0 in the other two.
  const std::vector<Case> cases = {
      {"moves: the ribbons lift", defaults(), 0, moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: edges cut, reading edge features", defaults(), 0,
       moves_block({2, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}, {1, 2, 1, 0.5f}, {0.6f, 0, 0, 0}})},
      {"moves: a shift slides whole columns", defaults(), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
  };
  check(cases);
}

TEST_F(RibbonScanNode, CanvasAndLayerPicturePixelsMatchTheCpuModel) {
  const json original = with({{"colorTheme", "original"}});
  // The `{}` in fourth place is an empty moves block, needed to reach the `canvas` flag by
  // position; a row that ends early has no picture. In the last row the model gets the layer too,
  // so it has to choose between source and layer just as the node does.
  const std::vector<LayerCase> cases = {
      {"sharp draw: canvas at pixel scale 2", with({{"__pixelScale", 2}}), 0.7, {}, true},
      {"sharp draw, original colours, wave", with({{"__pixelScale", 2}, {"colorTheme", "original"}, {"shiftMode", "wave"}}),
       1.1, {}, true},
      {"sharp draw, luminance shift, subject mask",
       with({{"__pixelScale", 3}, {"shiftMode", "luminance"}, {"maskMode", "subject"}, {"background", "#203040"}}), 0,
       {}, true},
      {"sharp draw reading the layer picture", with({{"__pixelScale", 2}, {"colorTheme", "original"}}), 0.4, {}, true,
       layer_},
      {"sharp draw, layer picture, a shift move", with({{"__pixelScale", 2}, {"colorTheme", "original"}}), 0,
       moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}}), true, layer_},
      {"canvas at pixel scale 1 reading the layer picture", original, 0.9, {}, true, layer_},
      {"a picture of the source's size: the source is read", original, 0.9, {}, false, layer_},
  };
  check(cases);
}

TEST_F(RibbonScanNode, Failures) {
  // Calls the node directly, as this case is about a refusal and has no pixels to compare.
  qv::test::expect_moves_refused(
      qv::test::apply_node(gpu(), *node_, source_, size,
                           {{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, 0, {}),
      "ribbonScan");
}

}  // namespace
