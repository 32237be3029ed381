// A CPU model of the retro matrix programs for the pixel tests: the analysis,
// run and draw steps of the three shaders in the same f32 order, with the
// shared field functions they call written out for the cases the tests draw
// (field modes off, ripple, sweep and contour; gap, pump, palette) and the
// shared model of the sound moves' size factor and shift. Pixels
// whose result hangs on a decision within a hair of its edge are marked
// fragile; the tests skip them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/retro_matrix/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::retro_matrix::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// The output for a source of `source_size` (rows from the top) drawn into an
// output of `output` pixels; nothing when the blocks ask for a case the model
// does not cover (a shift move, other field modes).
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size output,
                                       const Blocks& blocks);

}  // namespace qv::fx::retro_matrix::model
