// A CPU model of the blockify programs for the pixel tests: the same f32
// steps as blockifyMark.wgsl with the raster or canvas picture hooks, and
// the fine programs' sub-sample average, with the shared field and moves
// functions taken from the motion model. Pixels whose result hangs on a
// decision within a hair of its edge (the matte floor, a texel's rounding,
// the heartbeat's onset) are marked fragile; the tests skip them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/blockify/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::blockify::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// The output of the variant's program for a picture of `source_size` (rows
// from the top) drawn into an output of the block's resolution; nothing when
// the blocks ask for a field or moves case the model does not cover.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, const Blocks& blocks,
                                       Variant variant);

}  // namespace qv::fx::blockify::model
