// A CPU model of the block mosaic program for the pixel tests: the same f32
// steps as blockMosaic.wgsl, with the shared field and moves functions taken
// from the motion model. Pixels whose result hangs on a decision within a
// hair of its edge (the detail and paper thresholds, the nearest ink, a
// hash against its amount) are marked fragile; the tests skip them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/block_mosaic/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::block_mosaic::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// hash21 of the shader.
float hash21(float x, float y);

// The output of the program for a picture of `source_size` (rows from the
// top) drawn into an output of the block's size; nothing when the blocks ask
// for a field or moves case the model does not cover.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, const Blocks& blocks);

}  // namespace qv::fx::block_mosaic::model
