// Glyph-shape matching for character grids, CPU side: whether a step asks for
// it, its settings, the glyph list its atlas must carry, the lookup table
// made from the atlas's measured shapes and the two-ink separation.
//
// The glyph list: the ramp (indices 0 to R - 1), the four strokes "-", "\",
// "|", "/" (R to R + 3), then the mode's own set: " ", "+", "x", "#" for
// "direction", the 64 block mosaics U+F1B00.. for "blocks", the 256 Braille
// cells U+2800.. for "dots", else the edge glyphs.
//
// Reads parameters by name through `params::Get` (a step's `Params` or a JSON
// object). Pure functions; any thread; none fails.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "render/params/params.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"

namespace qv::ascii_shape {

struct ShapeSettings {
  double directional_exponent = 2;  // 1 + 2 x "edgeSharpness"
  double global_exponent = 1.5;     // 1 + "edgeSharpness"
  double flat_below = 0.1;          // "edgeThreshold"
  double shape_above = 0.3;         // "edgeThreshold" + 0.2
  double flat_price = 1;            // 100 when "flatFill" is "none"
  double hold = 0;                  // "glyphHold", 0..1
  double detail = 0;                // "detail", 0..2
  bool dots = false;
  bool blocks = false;
  bool direction = false;
  bool word = false;
  bool ink_follows = false;  // "inkFollows" is the JSON value true
  bool second_ink = false;   // "shape", a "#rrggbb" "secondInk", "secondInkOn" true
};

// True when "glyphMatch" is "shape", "dots", "blocks", "direction" or "word".
bool shape_on(const params::Get& params);

ShapeSettings settings(const params::Get& params);

struct AtlasGlyphs {
  std::vector<std::string> glyphs;
  size_t ramp_length = 0;
};

// The glyph list above; without shape matching, the ramp and the strokes.
AtlasGlyphs atlas_glyphs(const params::Get& params);

// Per glyph g, two texels of four little-endian f32: (regions 0..3) in row
// 0 and (region 4, region 5, kind, mean) in row 1, regions normalised by
// their largest value among matchable glyphs. Kind 0 free, 1 at the flat
// price, 2 never matched. `flat_fill_off` is "flatFill" being "none".
std::vector<std::byte> shape_table(const GlyphShapes& shapes, size_t count, size_t ramp_length, bool flat_fill_off);

// Two spot inks over a paper, linear RGB each: absorbances, the paper's
// reciprocal, the determinant's reciprocal, the parallel flag and the
// transmittances, in the order of the shape block's riso members.
struct RisoSeparation {
  std::array<double, 4> a{};  // first ink absorbance, |A|^2
  std::array<double, 4> b{};  // second ink absorbance, |B|^2
  std::array<double, 4> p{};  // 1 / paper, A.B
  std::array<double, 4> k{};  // 1 / det, parallel, 0, 1
  std::array<double, 3> ink_a{};  // transmittances
  std::array<double, 3> ink_b{};
};

RisoSeparation separation(const std::array<double, 3>& first, const std::array<double, 3>& second,
                          const std::array<double, 3>& paper);

}  // namespace qv::ascii_shape
