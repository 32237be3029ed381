/*
 * Draws the node on the GPU and compares the result with the CPU model, case by case. The fixture
 * opens the effect at 48 by 48 on a hilly picture; each case lays a few values over the render
 * defaults, and its prepared inputs go both to the node and, through the real packer, to the
 * model. An error in the packer would therefore reach both sides alike and not show here. Other
 * tests cover the registry entry, a hue wheel as the source and a move that the node must refuse.
 */
#include "render/fx/glitch_grid/glitch_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/fx/glitch_grid/glitch_grid_model.h"
#include "render/fx/glitch_grid/params.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/registry.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::fx::glitch_grid::model::Rgba;
using qv::test::moves_block;

constexpr qv::Size size{48, 48};

json defaults() { return qv::test::render_defaults("glitchGrid"); }
// Cases state only what they change, so the rest follows the render defaults and shifts when those
// do.
json with(const json& over) { return qv::js::merge(defaults(), over); }

using Case = qv::test::EffectCase;  // canvas: a source of half the output size

class GlitchGridNode : public qv::test::TwinFixture {
 protected:
  void SetUp() override { open("glitchGrid", size, qv::test::hills_picture); }

  // GPU pixels against the CPU model. Tolerance: 3e-3 absolute plus 3e-3 of
  // the value (binary16 output; the platform pow of the tone curve and
  // smoothstep of the strokes); pixels on a row step, the mask threshold, a
  // glyph or theme cut or a shape's edge are skipped, at most a quarter.
  void check(const std::vector<Case>& cases) {
    // A quarter of 48 * 48 pixels is 576. A case with more fragile pixels than that has too little
    // left to compare.
    TwinFixture::check(cases, {3e-3f, 3e-3f, size.width * size.height / 4},
                       [&](const auto& in, const std::vector<Rgba>& px, qv::Size src) {
                         // The block is packed for the output size even when the source is
                         // smaller; the model sees the difference in size and draws as the canvas
                         // program.
                         auto b = qv::fx::glitch_grid::pack_params(in.params, size, in.start.loop);
                         // Repeats what the node does after packing, since the packer leaves this
                         // slot at 0. Without it the model would skip the edge features that the
                         // edge move reads.
                         b.clock.y = in.start.moves.head.z > 0.5 ? 1 : 0;
                         return qv::fx::glitch_grid::model::draw(px, src, b, in.start.moves, in.start.field);
                       });
  }
};

TEST_F(GlitchGridNode, RegistryAnswersGlitchGridWithTheNode) {
  qv::test::expect_node_is(*node_, "glitchGrid", 59);
  EXPECT_FALSE(node_->reads_sound());
}

// Covers the glyph patterns, masks, themes and all four programs. Some cases rest on the packer's
// limits: a background opacity of 3 is cut to 1, the colour name "ink" cannot be read and falls
// back to white, and at pixel scale 2 a cell size of 5 rises to 8, which is 4 source pixels. The
// paper-only case needs its spacing of 12 to be no smaller than the default cell.
TEST_F(GlitchGridNode, PixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"render defaults", defaults(), 0.6},
      {"triangles", with({{"patternMode", "triangles"}, {"cellSize", 8}})},
      {"stripes, wide cells", with({{"patternMode", "stripes"}, {"cellSize", 16}})},
      {"blocks, spaced", with({{"patternMode", "blocks"}, {"spacing", 3}})},
      {"no glitch, frozen clocks", with({{"glitchAmount", 0}, {"animated", false}}), 1.3},
      {"full glitch", with({{"glitchAmount", 1}}), 2.2},
      {"spacing over the cell: paper only", with({{"spacing", 12}})},
      {"subject mask refuses every cell at threshold 2", with({{"maskMode", "subject"}, {"maskThreshold", 2}})},
      {"edges, inverted", with({{"maskMode", "edges"}, {"maskThreshold", 0.1}, {"maskInvert", true}})},
      {"opaque paper, white ink", with({{"backgroundOpacity", 3}, {"colorMode", "mono"}, {"foreground", "ink"}})},
      {"original colours, inverted tone", with({{"colorMode", "original"}, {"invert", true}, {"gamma", 1.5}})},
      {"vibrant theme, half density", with({{"colorTheme", "vibrant"}, {"density", 0.5}, {"emissiveGain", 3}})},
      {"transparent", with({{"transparent", true}})},
      {"fine program at pixel scale 0.5", with({{"__pixelScale", 0.5}, {"cellSize", 4}})},
      {"fine and transparent", with({{"__pixelScale", 0.5}, {"transparent", true}})},
      {"canvas at pixel scale 2", with({{"__pixelScale", 2}, {"cellSize", 5}}), 0.4, {}, true},
      {"canvas with a mask", with({{"__pixelScale", 2}, {"maskMode", "highlights"}, {"maskThreshold", 0.3}}), 0, {},
       true},
      {"canvas fine: sub-samples of one cell share its read", with({{"__pixelScale", 0.5}, {"colorTheme", "original"}, {"glitchAmount", 1}, {"patternMode", "blocks"}}),
       0.6, {}, true},
      {"unreadable values", with({{"cellSize", "x"}, {"patternMode", 4}, {"colorTheme", "x"}, {"gamma", nullptr},
                                  {"background", "paper"}})},
  };
  check(cases);
}

// These cases reach the branch where the field changes tone, size, opacity or ink colour. Their
// times are not 0, so the field is compared in mid-motion.
TEST_F(GlitchGridNode, FieldPixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"field contour, offset", with({{"fieldMode", "contour"}, {"fieldDrive", 0.5}, {"fieldScale", 3}}), 0.7},
      {"field sweep, replace, gap", with({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.5},
                                          {"fieldGapStyle", "both"}}), 1.1},
      {"field palette", with({{"fieldMode", "ripple"}, {"fieldPalette", "ember"}}), 0.2},
      {"tone pump", with({{"tonePump", 0.9}}), 0.6},
  };
  check(cases);
}

// The moves blocks are written by hand, so these cases do not depend on how moves are parsed. The
// middle one sets the third head value, which turns on the edge features in both the node and the
// model.
TEST_F(GlitchGridNode, MovesPixelsMatchTheCpuModel) {
  const std::vector<Case> cases = {
      {"moves: glyphs swell", defaults(), 0, moves_block({1, 1, 0, 0}, {{7, 8, 2, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: edges cut, reading edge features", defaults(), 0,
       moves_block({2, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}, {1, 2, 1, 0.5f}, {0.6f, 0, 0, 0}})},
      {"moves: a shift slides cells", defaults(), 0, moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
  };
  check(cases);
}

// Every hue at full and half value: each neon band and the vibrant boost.
TEST_F(GlitchGridNode, HueWheelMatchesTheCpuModel) {
  const std::vector<Rgba> wheel = qv::test::picture(size, [](uint32_t x, uint32_t y) -> Rgba {
    // The wheel turns once over 48 columns, 7.5 degrees each. With cells of 4 pixels, cell colours
    // fall at 15, 45, 75 and so on up to 345 degrees, which reaches every neon band.
    const float h = static_cast<float>(x) / static_cast<float>(size.width) * 6.0f;
    const float v = y < size.height / 2 ? 1.0f : 0.5f;
    const float f = h - std::floor(h);
    const int i = static_cast<int>(h) % 6;
    const float rgb[6][3] = {{1, f, 0}, {1 - f, 1, 0}, {0, 1, f}, {0, 1 - f, 1}, {f, 0, 1}, {1, 0, 1 - f}};
    return {rgb[i][0] * v, rgb[i][1] * v, rgb[i][2] * v, 1};
  });
  auto up = qv::test::upload_half(gpu(), size, wheel, "test.glitchGrid.wheel");
  ASSERT_TRUE(up.ok()) << up.message();
  // Glitch is off so that no row jumps and each cell keeps its place on the wheel.
  const std::vector<Case> cases = {
      {"neon bands", with({{"glitchAmount", 0}, {"cellSize", 4}})},
      {"vibrant boost", with({{"glitchAmount", 0}, {"cellSize", 4}, {"colorTheme", "vibrant"}, {"vibrancy", 1}})},
  };
  qv::test::expect_cases_match_twin(gpu(), *node_, *up, size, cases, {3e-3f, 3e-3f, size.width * size.height / 4},
                                    [&](const auto& in) {
                                      // No moves are given here, so the edge slot can stay at the
                                      // 0 the packer leaves.
                                      auto b = qv::fx::glitch_grid::pack_params(in.params, size, in.start.loop);
                                      return qv::fx::glitch_grid::model::draw(wheel, size, b, in.start.moves,
                                                                              in.start.field);
                                    });
}

TEST_F(GlitchGridNode, Failures) {
  qv::test::expect_moves_refused(
      qv::test::apply_node(gpu(), *node_, source_, size,
                           {{"moves", json::array({{{"area", "whole"}, {"mark", "lift"}}})}}, 0, {}),
      "glitchGrid");
}

}  // namespace
