// A CPU model of the quadtree zoom program for the pixel tests: the same f32 steps
// as quadtreeZoom.wgsl, with the moves functions taken from the motion model.
// Pixels whose result hangs on a decision within a hair of its edge (a
// split threshold, a texel's rounding, the coverage floor) are marked
// fragile; the tests skip them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/quadtree_zoom/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::quadtree_zoom::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// The output of the program for a source of `source_size` (rows from the
// top), the leaves showing the source, drawn into an output of the block's
// size; nothing when the
// moves ask for a case the motion model does not cover.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, const Blocks& blocks);

}  // namespace qv::fx::quadtree_zoom::model
