// A CPU model of the stardust program for the pixel tests: the same f32
// steps as stardust.wgsl, with the shared moves functions taken from the
// motion model. Pixels whose result hangs on a decision within a hair of
// its edge (a star's cut-offs, the flash, the dust's birth) are marked
// fragile; the tests skip them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/stardust/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::stardust::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// The output of the program into an output of the block's size from `source`
// (the stars' picture) and `picture` (the matte and underlay), rows from the
// top; nothing when the moves ask for a case the model does not cover.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size,
                                       const std::vector<Rgba>& picture, Size picture_size, const Blocks& blocks);

}  // namespace qv::fx::stardust::model
