// A CPU model of the ascii programs for the pixel tests: the grid passes
// (cells, smoothing, spill) in the shaders' f32 steps, bit for bit, and the
// inverse glyph path (the shading of a cell without field motion or sound
// moves, the glyph's coverage from the atlas read bilinearly as the GPU's
// linear sampler does). Pixels whose glyph hangs on a decision within a hair
// of its edge are marked fragile; the tests skip them. Tests only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/uniform/blocks/glyph.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::ascii::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

struct Picture {
  std::vector<Rgba> pixels;
  Size size;
  Rgba at(int x, int y) const;  // clamped to the picture
};

using Atlas = qv::look::AtlasView;  // RGBA8, rows from the top

Picture cells(const Picture& source, const blocks::ReduceParams& reduce);
Picture smooth(const Picture& fresh, const Picture& history, const blocks::SmoothParams& values);
Picture spill(const Picture& field, const blocks::SpillParams& spill);

struct Grid {
  Picture cells;  // the current grid
  Picture near;
  Picture far;
};

// The inverse path's output over `source` (for the matte) at the block's
// resolution.
std::vector<Pixel> inverse(const Grid& grid, const Picture& source, const Atlas& atlas,
                           const blocks::AsciiParams& params);

}  // namespace qv::fx::ascii::model
