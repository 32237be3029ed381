// Test support: the CPU twin of the number field's survey (candidates,
// three keep rounds, numbering) and of its page without streamlines
// (plate, digits, resolve), step for step in f32 as the shaders compute
// them, plus the sequential greedy placement the rounds stand in for.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"
#include "render/uniform/blocks/glyph.h"

namespace qv::fx::number_field::model {

using Rgba = std::array<float, 4>;

struct Picture {
  Size size;
  std::vector<Rgba> px;  // rows from the top
  const Rgba& at(int x, int y) const { return px[static_cast<size_t>(y) * size.width + x]; }
};

// An RGBA8 atlas picture: tile i at column i mod cols, row i div cols.
struct Atlas {
  uint32_t width = 0, height = 0, cols = 1, rows = 1;
  std::vector<uint8_t> rgba;
};

// The "nf" block as the shaders read it (every lane narrowed to f32).
struct Nf {
  std::array<float, 4> size, grid, sizes, tone, lines, flow, masks, drift, ink, bg, hdr, atlas, curves;
};
Nf floats_of(const blocks::NfParams& p);

float tone_of(const Nf& nf, const Rgba& c);
float font_for(const Nf& nf, float tone);
uint32_t digits_of(uint32_t label);

// One texel per cell, column x row: (x, y, tone, flag).
using Grid = std::vector<Rgba>;
Grid cells(const Nf& nf, const Picture& src);
Grid keep_round(const Nf& nf, const Grid& cells, const Grid& placed);
// (label or -1, x, y, tone) per cell, after the three rounds.
Grid labels(const Nf& nf, const Picture& src);

// The greedy the rounds reproduce: candidates brightest first (ties by
// column-major index), each kept when its box misses every box kept so
// far; labels column-major over the kept points. -1 for the rest.
std::vector<int64_t> greedy_labels(const Nf& nf, const Picture& src);

using Pixel = qv::test::twin::Pixel;

// The output of a frame without streamlines, the source at the output's
// size, drift 0, no field and no moves. `atlases` light, medium, heavy.
std::vector<Pixel> page(const Nf& nf, const Picture& src, const std::array<const Atlas*, 3>& atlases,
                        bool numbers);

}  // namespace qv::fx::number_field::model
