// A CPU model of the contour type's gradients, marks and page programs for
// the pixel tests, in the shaders' f32 order, with the shared field and
// moves models. Shift moves are not modelled (the page gives nothing).
// Cells whose mark hangs on a decision within a hair of its edge, and the
// pixels they reach, are marked fragile. Tests only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/fx/contour_type/pass.h"
#include "render/gpu/gpu.h"
#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"

namespace qv::fx::contour_type::model {

using Rgba = std::array<float, 4>;

struct Cell {
  Rgba value{};
  bool fragile = false;
};

using Pixel = qv::test::twin::Pixel;

using Atlas = qv::look::AtlasView;  // RGBA8, rows from the top

std::vector<Cell> gradients(const std::vector<Rgba>& cells, const blocks::GradientParams& block);

std::vector<Cell> marks(const std::vector<Rgba>& cells, const std::vector<Cell>& gradients,
                        const blocks::MarkParamsMarks& block);

// The page for an output of `size`; nothing for a case the model leaves out.
std::optional<std::vector<Pixel>> page(const std::vector<Rgba>& cells, const std::vector<Cell>& gradients,
                                       const std::vector<Cell>& marks, Size size, const Atlas& atlas,
                                       const FrameBlocks& blocks);

}  // namespace qv::fx::contour_type::model
