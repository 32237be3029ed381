// A CPU model of the pixel poster programs for the pixel tests: the same f32
// steps as pixelPosterLook.wgsl, with the shared field and moves functions
// from the motion model. Pixels whose result hangs on a decision within a
// hair of its edge (a tone band, the paper threshold, a tile bit) are marked
// fragile; the tests skip them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/pixel_poster/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::pixel_poster::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// The output (the block's size) drawn from a source of `source_size`;
// nothing when the blocks ask for a field or moves case the model lacks.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, const Blocks& blocks);

}  // namespace qv::fx::pixel_poster::model
