// A CPU model of the tone geometry programs for the pixel tests: the same
// f32 steps as toneGeometryCore.wgsl, scale-1 and canvas, single-sample and
// sub-sampled, with the shared field and moves models. Pixels whose result
// hangs on a decision within a hair of its edge (a cell edge, a texel edge,
// a screen gate, a score floor) are marked fragile; the tests skip them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"
#include "render/uniform/blocks/print.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::tone_geometry::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// The output of the program for `source` (rows from the top, `source_size`)
// drawn into `output_size` with the block the node writes (`source` set);
// the canvas program when the sizes differ, sub-sampled when `fine`.
// Nothing when the blocks ask for a case the shared models do not cover.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size output_size,
                                       const blocks::ToneGeometryParams& params, const blocks::MovesParams& moves,
                                       const blocks::FieldParams& field, bool fine);

// The 8 x 8 Bayer rank at column `col`, row `row` (each 0..7).
int bayer_rank(int col, int row);

}  // namespace qv::fx::tone_geometry::model
