/*
 * Draws the pixel poster node on the GPU and holds its pixels against a CPU model of the same
 * shader steps. Each case names parameters and may add a time, a moves block and a source raster;
 * the fixture hands the source pixels to the lambda in check, which builds the frame's blocks and
 * lets the model draw from them. Two further tests ask for the node's registry entry and for the
 * refusal of moves that come without their block.
 */
#include "render/fx/pixel_poster/pixel_poster.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/fx/pixel_poster/params.h"
#include "render/fx/pixel_poster/pass.h"
#include "render/fx/pixel_poster/pixel_poster_model.h"
#include "render/gpu/gpu_testing.h"
#include "render/js/js.h"
#include "render/node/registry.h"
#include "render/node/twin_fixture.h"

namespace {

using nlohmann::json;
using qv::fx::pixel_poster::model::Rgba;
using qv::test::moves_block;

constexpr qv::Size size{32, 32};

json defaults() { return qv::test::render_defaults("pixelPoster"); }
json with(const json& over) { return qv::js::merge(defaults(), over); }
// Overrides are merged last, so a case can still replace the cell size: the unreadable case puts
// "x" there and the 4 x 4 sample case puts 4.
json fine(const json& over = json::object()) { return qv::js::merge(with({{"cellSize", 8}}), over); }

using Case = qv::test::RasterCase;
using qv::test::Raster;

class PixelPosterNode : public qv::test::RasterFixture {
 protected:
  void SetUp() override { open("pixelPoster", size, qv::test::hills_picture); }

  // GPU pixels against the CPU model. Tolerance: 4e-3 absolute plus 4e-3 of
  // the value (binary16 output; the platform pow, sin and smoothstep may
  // differ in their last bits); pixels on a decision edge are skipped, fewer
  // than 60 of 1024.
  void check(const std::vector<Case>& cases) {
    RasterFixture::check(cases, {4e-3f, 4e-3f, 60}, [&](const auto& in, const auto& pixels, qv::Size pic) {
          namespace pp = qv::fx::pixel_poster;
          // The model's blocks come from frame_blocks with the case's own parameters, clock and
          // start, so the cases compare how blocks are drawn and do not pin the block values
          // themselves.
          return pp::model::draw(pixels, pic, pp::frame_blocks(in.params, pic, size, in.clock, in.start));
        });
  }

};

TEST_F(PixelPosterNode, RegistryAnswersPixelPosterWithItsKeys) {
  qv::test::expect_node_is(*node_, "pixelPoster", 62);
}

TEST_F(PixelPosterNode, PixelsMatchTheCpuModel) {
  // Patterns given as an array; the cases below that name marks in a string part them by spaces or
  // commas, so both forms are read.
  const json tiles = json::array({"lib-symbols-heart", "lib-architecture-brick", "lib-dither-bayerdither08", "solid"});
  // Time, moves block and raster are given by position, so a case that picks a raster writes 0 and
  // {} before it. Of the large-raster cases, 0.5 takes 2 samples a side, while 0.2, whose inverse
  // is 5, goes past the cap of 4.
  check({
      {"render defaults", defaults()},
      {"fine cells, the six default marks", fine()},
      {"zigzag, plus, rings, truchet, solid", fine({{"patterns", "zigzag plus rings truchet solid"}, {"seed", 2}})},
      {"library tiles, two per block", fine({{"patterns", tiles}, {"tileSize", 5}})},
      {"a custom tile", fine({{"patterns", "mine, dots"},
                              {"customPatterns", json::array({{{"key", "mine"}, {"rows", {255, 129, 129, 255, 0, 60, 60, 0}}}})}})},
      {"palette by tone", fine({{"paletteByTone", true}, {"variety", 0}})},
      {"colour follow and a strong mark", fine({{"colorFollow", 0.6}, {"markStrength", 1}, {"stroke", 0.3}})},
      {"size ramp", fine({{"sizeRamp", 1}, {"patternScale", 2}})},
      {"pulse mid-loop", fine({{"pulse", 0.8}, {"pulseSpeed", 2}}), 1.3},
      {"paper dropout", fine({{"paperDropout", true}, {"paperThreshold", 0.6}})},
      {"marks only on transparent paper", fine({{"marksOnly", true}, {"transparent", true}})},
      {"marks only on opaque paper, gain 3", fine({{"marksOnly", true}, {"emissiveGain", 3}})},
      {"tone curve and inversion", fine({{"invert", true}, {"gamma", 2}, {"contrast", 40}, {"brightness", -10}})},
      {"unreadable values fall back", fine({{"cellSize", "x"}, {"paperColor", 3}, {"palette", ",,"}, {"stroke", nullptr}})},
      {"pixel scale 0.5 on a source of the output's size", fine({{"__pixelScale", 0.5}})},
      {"render scale 0.5: the canvas program, 2 x 2 samples", fine({{"__pixelScale", 0.5}}), 0, {}, Raster::large},
      {"render scale 0.2 caps at 4 x 4 samples", fine({{"__pixelScale", 0.2}, {"cellSize", 4}}), 0, {}, Raster::large},
      {"render scale 2: the canvas program", fine({{"__pixelScale", 2}}), 0, {}, Raster::small},
  });
}

TEST_F(PixelPosterNode, FieldPixelsMatchTheCpuModel) {
  check({
      {"field ripple", fine({{"fieldMode", "ripple"}, {"fieldScale", 3}}), 0.7},
      {"field sweep, replace, gap", fine({{"fieldMode", "sweep"}, {"fieldBlend", "replace"}, {"fieldGap", 0.4}}), 1.1},
      {"field palette", fine({{"fieldMode", "contour"}, {"fieldPalette", "ice"}}), 0.3},
  });
}

TEST_F(PixelPosterNode, MovesPixelsMatchTheCpuModel) {
  // In these blocks the first header number is half the count of rows after it: 1 with two rows, 2
  // with four.
  check({
      {"moves: a swell", fine(), 0, moves_block({1, 1, 0, 0}, {{7, 8, 1, 0.8f}, {0.3f, 0, 0, 0}})},
      {"moves: with edge features", fine(), 0,
       moves_block({2, 1, 1, 0}, {{6, 8, 4, 1}, {0.1f, 0, 0, 0}, {1, 2, 1, 0.5f}, {0.6f, 0, 0, 0}})},
      {"moves: a shift", fine(), 0, moves_block({1, 1, 0, 0}, {{7, 8, 3, 1}, {0.3f, 0, 0, 0}})},
  });
}

TEST_F(PixelPosterNode, MovesWithoutABlockFailTheFrame) {
  // Goes through apply_node directly, since check expects a frame to compare; the parameters name
  // a move, but no moves block is passed.
  qv::test::expect_moves_refused(
      qv::test::apply_node(gpu(), *node_, sources_.target_of(Raster::same), size,
                           with({{"moves", json::array({{{"mark", "lift"}}})}}), 0, qv::test::clock_of(std::nullopt)),
      "pixelPoster");
}

}  // namespace
