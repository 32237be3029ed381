// A CPU model of the scatter mosaic programs for the pixel tests: the cell,
// field and melt passes, every family's rectangles as the vertex stage
// places them, drawn last-wins over the plate at one sample per pixel or at
// the four standard sample positions below a pixel scale of 1, then the
// resolve. Pixels where a rectangle edge passes within a hair of a sample
// are marked fragile; the tests skip them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/scatter_mosaic/params.h"
#include "render/fx/scatter_mosaic/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::scatter_mosaic::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& picture, Size picture_size, const Layout& layout,
                                       double pixel_scale, const Passes::Blocks& blocks);

}  // namespace qv::fx::scatter_mosaic::model
