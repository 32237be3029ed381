// The glyph shape engine's GPU side: for every cell of a character grid it
// picks the atlas glyph whose measured shape best matches the picture in
// and around the cell (or a glyph of a fixed set: Braille dots, block
// mosaics, direction strokes, a word), and prints the two-ink version.
//
// Programs: "qvstudio.ascii.shapeBorder", ".shapeMean", ".shapeSub",
// ".shape", ".shapeB" (the second ink's pass) and ".riso". Pictures kept
// between frames: the shape table (rebuilt when its signature changes), the
// border, means and tone-grid pictures (rgba32float) and each ink's two
// picks pictures (rgba16float), ping-ponged so that a pass reads last
// frame's picks as its history.
//
// Owned by the effect that drives it; one thread at a time. Failures are
// texts; pictures made before a failure stay.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/ascii_shape/ascii_shape.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/uniform/blocks/helpers.h"
#include "render/uniform/blocks/shared.h"

namespace qv::ascii_shape {

// What a frame hands `paint`.
struct ShapeInput {
  size_t ramp_length = 0;
  double columns = 1;
  double rows = 1;
  blocks::AsciiParams ascii;
  const Target* layer = nullptr;    // the picture at its own size
  WGPUTextureView cells = nullptr;  // one texel per cell, after smoothing
  const GlyphAtlas* atlas = nullptr;
  const params::Get* params = nullptr;
  ShapeSettings settings;
};

class ShapeEngine {
 public:
  static ShapeEngine create(Gpu& gpu);

  // Runs the matching passes; the result is the first ink's picks picture
  // (r glyph index, g the cell's structure, b the word light). Fails with
  // "ascii: the host's atlas carries no glyph shapes" or "ascii: the host's
  // glyph shapes are for another atlas", or a block write's failure.
  Result<WGPUTextureView> paint(Gpu& gpu, Frame& frame, const ShapeInput& input);

  // Prints both inks' glyphs over the paper into every pixel of `output`;
  // valid after a `paint` of the same frame that drew the second ink.
  Result<void> paint_riso(Gpu& gpu, Frame& frame, const Target& layer, const Target& output,
                          const blocks::AsciiParams& ascii, const GlyphAtlas& atlas, WGPUSampler sampler,
                          const nlohmann::json* ink_offset);

  // Forgets both inks' picks (the next frame matches without hold).
  void clear_history();

  // The block of the first ink's pass in the last `paint`, and both inks'
  // current picks pictures (for tests).
  const blocks::ShapeParams& first_block() const { return first_; }
  const std::optional<Target>& picks() const { return shape_a_; }
  const std::optional<Target>& second_picks() const { return shape_c_; }

 private:
  ShapeEngine(Effect border, Effect mean, Effect sub, Effect shape, Effect shape_b, Effect riso);

  Effect border_, mean_, sub_, shape_, shape_b_, riso_;
  std::optional<RisoSeparation> separation_;
  std::optional<std::string> signature_;
  std::optional<Target> table_, border_picture_, means_, tones_;
  std::optional<Target> shape_a_, shape_b_picture_, shape_c_, shape_d_;
  bool first_history_ = false;
  bool second_history_ = false;
  bool second_drawn_ = false;
  blocks::ShapeParams first_;
};

}  // namespace qv::ascii_shape
