// A CPU model of the voronoi program for the pixel tests: the same f32 steps
// as voronoi.wgsl, with the moves functions taken from the motion model.
// Pixels whose result hangs on a decision within a hair of its edge (a side
// of a quadrilateral, the seam's band, a texel's rounding) are marked
// fragile; the tests skip them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/voronoi/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::voronoi::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// The output of the program for a source of `source_size` (rows from the
// top) drawn into an output of the block's resolution; nothing when the
// moves ask for a case the motion model does not cover.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, const Blocks& blocks);

}  // namespace qv::fx::voronoi::model
