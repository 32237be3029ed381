// A CPU model of the contour map's blur legs, lines and instanced marks for
// the pixel tests, in the shaders' f32 order with the shared moves model:
// each mark quad is rasterised at pixel centres and blended in draw order
// into binary16 texels as the page pass does. Ticks with drift are not
// modelled (their pulse hashes the placed centre) and give nothing. Pixels
// on a quad edge, and every pixel of a mark whose validity sits on an edge,
// are marked fragile. Tests only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/fx/contour_map/pass.h"
#include "render/gpu/gpu.h"
#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"

namespace qv::fx::contour_map::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

using Atlas = qv::look::AtlasView;  // RGBA8, rows from the top

// The four blur legs over the cells target (cols x rows).
std::vector<Rgba> blur(const std::vector<Rgba>& cells, uint32_t cols, uint32_t rows, float radius);

// The page for a source of the output's size.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size size, const std::vector<Rgba>& field,
                                       const Atlas& atlas, const Blocks& blocks, const std::vector<Draw>& list);

}  // namespace qv::fx::contour_map::model
