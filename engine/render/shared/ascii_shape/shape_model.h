// A CPU model of the shape engine's passes for the tests: the border, means,
// tone-grid and picks passes in the shaders' f32 steps, fused where they
// fuse, so that each gives the shaders' bits. Tests only.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/uniform/blocks/helpers.h"
#include "render/uniform/blocks/shared.h"

namespace qv::ascii_shape::model {

using Rgba = std::array<float, 4>;

struct Picture {
  std::vector<Rgba> pixels;
  Size size;
  Rgba at(int x, int y) const;  // clamped to the picture
};

// One frame of one ink: the picks picture (glyph, spread, light, 1) of
// every cell, as rgba16float stores it. `history` is last frame's picks of
// that ink; `table` the shape table's texels (N x 2).
Picture picks(const Picture& layer, const Picture& cells, const blocks::AsciiParams& ascii,
              const blocks::ShapeParams& shape, const std::vector<float>& table, const Picture* history);

}  // namespace qv::ascii_shape::model
