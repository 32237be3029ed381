// A CPU model of the grid glyph programs for the pixel tests: the steps of
// gridGlyphLook.wgsl in the same f32 order (the matrix noise and tone power
// bit for bit), with the shared field functions written out for the cases
// the tests draw (modes off, ripple, sweep and contour; gap, pump, palette,
// cell rotation). Pixels whose result hangs on a decision within a hair of
// its edge are marked fragile; the tests skip them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/grid_glyph/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::grid_glyph::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// The output of `output` pixels for a source of `source_size`; the main
// program's canvas reading when the sizes differ. Nothing for a case the
// model does not cover (sound moves over a canvas).
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size output,
                                       const Blocks& blocks);

// The shader's matrix noise.
float matrix_noise(float x, float y, float seed);

}  // namespace qv::fx::grid_glyph::model
