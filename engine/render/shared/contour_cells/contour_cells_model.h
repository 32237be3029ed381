// A CPU model of the contour cells program for pixel tests: the same
// lattice, corrected division and sums in f32. Tests only.
#pragma once

#include <array>
#include <vector>

#include "render/gpu/gpu.h"

namespace qv::shared::model {

using Rgba = std::array<float, 4>;

// cols x rows texels, rows from the top, of a source of `size` (straight
// alpha, rows from the top).
std::vector<Rgba> contour_cells(const std::vector<Rgba>& source, Size size, uint32_t cols, uint32_t rows);

}  // namespace qv::shared::model
