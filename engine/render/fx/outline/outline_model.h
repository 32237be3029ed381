// A CPU model of the outline programs for the pixel tests: the probe, the
// cell walk (single path with its early verdicts, or the split bands), and
// the draw, in the same f32 steps as the shaders, with the shared field and
// moves functions from the motion model. Pixels whose result hangs on a
// decision within a hair of its edge (a mask score at the threshold, a
// stroke band's edge, a star's corner) are marked fragile; the tests skip
// them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/outline/params.h"
#include "render/fx/outline/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::outline::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

// The cell grid texels ((cols x lanes) x rows, rows from the top) of a
// picture of `picture_size`, with a fragile flag per texel.
struct CellGrid {
  std::vector<Rgba> texels;
  std::vector<bool> fragile;
  uint32_t width = 0;
  uint32_t height = 0;
};
CellGrid analyse(const std::vector<Rgba>& picture, Size picture_size, const Grid& grid, const Blocks& blocks);

// The output of `output_size` drawn from the picture; nothing when the
// blocks ask for a field or moves case the motion model does not cover.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& picture, Size picture_size, Size output_size,
                                       const Grid& grid, const Blocks& blocks);

}  // namespace qv::fx::outline::model
