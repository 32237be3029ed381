// A CPU model of the wave program for the pixel tests: the same f32 steps as
// wave.wgsl , with the shared
// field and moves functions of motion_model. Pixels whose result hangs on a
// decision within a hair of its wave are marked fragile; the tests skip
// them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/wave/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::wave::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// The output of the program for a source of `source_size` (rows from the
// top) drawn into an output of `output_size`; nothing when the blocks ask
// for a field or moves case the model does not cover.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size output_size,
                                       const Blocks& blocks);

}  // namespace qv::fx::wave::model
