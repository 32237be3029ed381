// A CPU model of the threshold program for the pixel tests: the same f32
// steps as threshold.wgsl, with the shared field and moves functions it
// calls written out for the cases the tests draw (every field mode, the
// reveal; moves fields sonar and contour). Pixels
// whose result hangs on a decision within a hair of its edge are marked
// fragile; the tests skip them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "render/fx/threshold/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::threshold::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// The output of the program for a source of `size` (rows from the top) drawn
// into an output of the same size; nothing when the blocks ask for a field
// or moves case the model does not cover.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size size, const Blocks& blocks);

}  // namespace qv::fx::threshold::model
