// Test support: the CPU twin of the data hatching effect: the studio's
// serial walk of the seeded generator over the cells (what the three small
// passes replace), and the readout of a still frame without field motion,
// sound moves or telemetry, in the shader's f32 steps.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"
#include "render/uniform/blocks/glyph.h"

namespace qv::fx::data_hatch::model {

using Rgba = std::array<float, 4>;

struct Picture {
  Size size;
  std::vector<Rgba> px;  // linear, rows from the top
};

struct Atlas {
  uint32_t width = 0, height = 0, cols = 1, rows = 1, tile = 16;
  std::vector<uint8_t> rgba;
};

// The "hatch" block as the shaders read it.
struct Hatch {
  std::array<float, 4> geom, mode, colors0, colors1, colors2, bg, glyph, atlas, anim, cells, loops;
};
Hatch floats_of(const blocks::HatchParams& p);

// The source texel as 8-bit sRGB values (0..1).
Rgba bytes_of(const Rgba& linear);

// Mark codes per cell, row-major: 0 none, 1 hatch, 2..4 mid band, 5..6
// shadow band; -1 for a skipped cell. The generator walks the cells in
// row-major order and steps only for cells that draw.
std::vector<int> codes(const Hatch& h, const Picture& src);

using Pixel = qv::test::twin::Pixel;

// A still frame, the source at the output's size and a pixel scale of 1.
std::vector<Pixel> frame(const Hatch& h, const Picture& src, const Atlas& atlas);

}  // namespace qv::fx::data_hatch::model
