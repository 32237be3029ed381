// A CPU model of the crosshatch programs for the pixel tests: the same f32
// steps as crosshatchCore.wgsl, raster and canvas, with the shared moves
// model for lifts, swells and cuts (no shifts). Pixels whose result hangs
// on a decision within a hair of its edge (a line, a segment, a tone
// threshold, a dropout hash, a bound) are marked fragile; the tests skip
// them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"
#include "render/uniform/blocks/print.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::crosshatch::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// The output of the program for `source` (rows from the top, `source_size`)
// drawn into `output_size`; `canvas` picks the canvas programs, `footprint`
// the sub-sampling ones. Nothing when the moves hold a shift.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size output_size,
                                       bool canvas, bool footprint,
                                       const blocks::CrosshatchParams& params,
                                       const blocks::MovesParams& moves);

}  // namespace qv::fx::crosshatch::model
