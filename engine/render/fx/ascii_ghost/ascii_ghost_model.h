// A CPU model of the ascii ghost's cell reduction and its composition at
// the output's own size (ghost1) for the pixel tests, in the shaders' f32
// order, with the shared field and moves models. The bloom layer is not
// modelled: cases must set its opacity to 0. Cases it does not cover
// (coherent scatter, shift moves, other field modes) give nothing. Pixels
// whose result hangs on a decision within a hair of its edge are marked
// fragile. Tests only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/fx/ascii_ghost/pass.h"
#include "render/gpu/gpu.h"
#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"

namespace qv::fx::ascii_ghost::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

using Atlas = qv::look::AtlasView;  // RGBA8, rows from the top

// The cells target: columns x rows texels.
std::vector<Rgba> cells(const std::vector<Rgba>& source, Size size, const blocks::AgParams& ag);

// The composed output for a source at the output's size.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size size, const Atlas& atlas,
                                       const Blocks& blocks);

}  // namespace qv::fx::ascii_ghost::model
