// A CPU model of the prism light's two passes for the pixel tests: the
// beams added in f32 onto a light picture at the source's size (rounded to
// binary16 as the target stores it), then the glass pass with a bilinear
// sampler. Pixels at the edge of a ribbon's quad are marked fragile.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/prism_light/geometry.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"
#include "render/uniform/blocks/light.h"

namespace qv::fx::prism_light::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// The output of `settings` over `source` (rows from the top) into an output
// of `output` pixels.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size output,
                                       const PrismSettings& settings);

}  // namespace qv::fx::prism_light::model
