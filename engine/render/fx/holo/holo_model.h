// A CPU model of the holo programs for the pixel tests: the same f32 steps
// as the five passes (fused steps through std::fma, the reproducible sine
// and binary16 rounding from the shader-math twin), the motes rasterised as
// the GPU does: a mote lights the pixels whose centres lie inside its quad,
// added in instance order into a binary16 scene. Pixels that hang on a
// decision within a hair of its edge (a quad's border, a mote's fill gate,
// its segment) are marked fragile; the tests skip them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/holo/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::holo::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// The output of a frame from `source` (rows from the top) into an output of
// the output block's size; nothing when the moves ask for a case the motion
// model does not cover.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, const Blocks& blocks);

}  // namespace qv::fx::holo::model
