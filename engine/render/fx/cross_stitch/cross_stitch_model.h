// A CPU model of the cross stitch programs for the pixel tests: the square
// stitch (same size, footprint, canvas with its cell map) and the
// needlepoint (cell map, then cloth), with the same f32 steps as the WGSL
// and the shared field and moves functions taken from the motion model.
// Pixels whose result hangs on a decision within a hair of its edge (a
// nearest thread, a mask score, a stitch edge) are marked fragile.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/cross_stitch/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::cross_stitch::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// The output for a source of `source_size` (rows from the top) drawn into
// an output of the record's resolution; `needle` draws the needlepoint
// (the record's needlepoint members filled). Nothing when the blocks ask for
// a field or moves case the motion model does not cover.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, const Blocks& blocks,
                                       bool needle);

}  // namespace qv::fx::cross_stitch::model
