#include "render/fx/quadtree_zoom/quadtree_zoom.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "render/fx/quadtree_zoom/params.h"
#include "render/fx/quadtree_zoom/quadtree_zoom_model.h"
#include "render/js/js.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::test::EffectCase;
using qv::test::moves_block;
using qv::test::Rgba;

json defaults() { return qv::test::render_defaults("quadtreeZoom"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }
// Boxes for a 48-pixel picture: a coarse grid of 24, down to 8.
json small(const json& over = json::object()) {
  return qv::js::merge(with({{"maxBoxSize", 24}, {"minBoxSize", 6}, {"threshold", 0.03}}), over);
}

class QuadtreeZoomNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("quadtreeZoom", {48, 48}, qv::test::hills_picture); }

  // GPU pixels against the CPU model. Tolerance: 3e-3 absolute plus 3e-3 of
  // the value (binary16 output; the platform pow and sine may differ in the
  // last float bits); pixels on a split threshold, a texel's rounding or the
  // coverage floor are skipped, at most a quarter of them.
  void check_cases(const std::vector<EffectCase>& cases) {
    check(cases, {3e-3f, 3e-3f, size_.width * size_.height / 4},
          [&](const auto& in, const std::vector<Rgba>& px, qv::Size src) {
            return qv::fx::quadtree_zoom::model::draw(
                px, src, qv::fx::quadtree_zoom::frame_blocks(in.params, src, size_, in.clock, in.start));
          });
  }
};

TEST_F(QuadtreeZoomNode, RegistryAnswersQuadtreeZoom) {
  qv::test::expect_node_is(*node_, "quadtreeZoom", 61);
}

TEST_F(QuadtreeZoomNode, PixelsMatchTheCpuModel) {
  check_cases({
      {"render defaults", defaults()},
      {"splits on detail", small()},
      {"depth 1: the coarse grid only", small({{"maxDepth", 1}})},
      {"edges", small({{"subdivisionTarget", "edges"}, {"threshold", 0.01}})},
      {"highlights", small({{"subdivisionTarget", "highlights"}, {"threshold", 0.05}})},
      {"shadows", small({{"subdivisionTarget", "shadows"}, {"threshold", 0.05}})},
      {"midtones, zoom 3", small({{"subdivisionTarget", "midtones"}, {"threshold", 0.05}, {"zoomScale", 3}})},
      {"zoom raised to 1", small({{"zoomScale", 0.5}})},
      {"original theme, thick border", small({{"colorTheme", "original"}, {"borderWidth", 2.5},
                                              {"borderColor", "#ff4010"}, {"boxContrast", 0.8}})},
      {"tinted, colour mix, gain", small({{"colorTheme", "tinted"}, {"foreground", "#40c0ff"}, {"colorMix", 0.4},
                                          {"emissiveGain", 2}, {"boxBrightness", 0.2}})},
      {"transparent boxes", small({{"transparent", true}, {"borderWidth", 0}})},
      {"background sheet under the uncovered rows", small({{"backgroundImage", true}, {"backgroundOpacity", 0.3}})},
      {"breathing zoom and sheen", small({{"drift", 1.2}, {"driftSpeed", 2}, {"loopDuration", 4}}), 1.1},
      {"pixel scale 2 on a canvas half the size", small({{"__pixelScale", 2}, {"maxBoxSize", 24}, {"minBoxSize", 2}}),
       0, {}, true},
  });
}

TEST_F(QuadtreeZoomNode, MovesPixelsMatchTheCpuModel) {
  check_cases({
      {"moves: leaves zoom in", small(), 0, moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: edges, reading edge features", small(), 0,
       moves_block({2, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}, {1, 2, 1, 0.5f}, {0.6f, 0, 0, 0}})},
      {"moves: a shift slides the tree", small(), 0, moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.3f, 0, 0, 0}})},
  });
}

// The detail of the first levels' boxes is worked out once into a table; the
// table's pixels are those of the program that works every box out in place,
// bit for bit. Sound moves: a shift moves pixels between boxes and off the
// frame (a strong one on a deep tree reads boxes beyond every edge), a lift
// on the edges sizes the zoom; the records are the boxes' own.
TEST_F(QuadtreeZoomNode, TheTableOfBoxesDrawsTheInPlacePixels) {
  auto in_place = qv::fx::quadtree_zoom::node_in_place(gpu());
  struct Case {
    json values;
    double time_s = 0;
    std::optional<std::array<float, 68>> moves;
    bool canvas = false;
  };
  const std::vector<Case> cases = {
      {defaults()},
      {small()},
      {small({{"maxDepth", 5}, {"minBoxSize", 2}, {"threshold", 0.01}, {"subdivisionTarget", "edges"}})},
      {small({{"maxDepth", 2.5}, {"maxBoxSize", 17}, {"subdivisionTarget", "highlights"}, {"gamma", 1.8}})},
      {small({{"subdivisionTarget", "midtones"}, {"contrast", 40}, {"brightness", -20}, {"transparent", true}})},
      {small({{"drift", 1.2}, {"driftSpeed", 2}, {"loopDuration", 4}, {"zoomScale", 3}}), 1.1},
      {small(), 0.4, moves_block({1, 1, 0, 0}, {{7, 2, 3, 1}, {0.3f, 0, 0, 0}})},
      {small(), 0.4, moves_block({2, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}, {1, 2, 1, 0.5f}, {0.6f, 0, 0, 0}})},
      {small({{"maxDepth", 5}, {"minBoxSize", 2}, {"threshold", 0.02}}), 0.4,
       moves_block({1, 4, 0, 0}, {{7, 2, 3, 0.95f}, {0.3f, 0, 0, 0}})},
      {small({{"__pixelScale", 2}, {"minBoxSize", 2}}), 0, std::nullopt, true},
  };
  for (const Case& c : cases)
    expect_same_pixels(*in_place, c.values, c.time_s, "qvstudio.fx.quadtreeZoom.cells", qv::test::clock_of(c.moves),
                       c.canvas ? &canvas_ : nullptr);
}

TEST_F(QuadtreeZoomNode, FlatPicturesAndFailures) {
  // A flat picture never splits: with depth 1 and depth 5 it draws the same.
  const std::vector<Rgba> flat(48 * 48, Rgba{0.4f, 0.5f, 0.6f, 1});
  auto up = qv::test::upload_half(gpu(), size_, flat, "test.quadtree.flat");
  ASSERT_TRUE(up.ok());
  auto shallow = qv::test::apply_node(gpu(), *node_, *up, size_, small({{"maxDepth", 1}}), 0, {});
  auto deep = qv::test::apply_node(gpu(), *node_, *up, size_, small({{"maxDepth", 9}}), 0, {});
  ASSERT_TRUE(shallow.ok() && deep.ok());
  EXPECT_EQ(*shallow, *deep);

  qv::test::expect_moves_refused(draw({{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}),
                                 "quadtreeZoom");
}

}  // namespace
