// A CPU model of the ascii programs for the pixel tests: the grid passes
// (cells, smoothing, spill) in the shaders' f32 steps, bit for bit; the
// shading of a cell with field motion and sound-move features through the
// shared motion model; the glyph's coverage from the atlas read bilinearly
// as the GPU's linear sampler does; the inverse glyph path and the forward
// one (the plate, one quad per cell moved by the field and sound moves,
// turned, shrunk and flipped, blended premultiplied in cell order into a
// binary16 target, then back to straight alpha). The mark displacement
// (scatter, wind, wobble), the field scatter and the truchet turns hash
// with the platform sine, followed with the GPU's values when a test hands
// them (render/node/gpu_values.h), else marked fragile, as are pixels whose
// result hangs on a decision within a hair of its edge or whose centre lies
// within a hair of a quad's edge. Tests only.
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
                           const blocks::AsciiParams& params, const blocks::FieldParams& field = {});

struct Motion {
  blocks::FieldParams field;
  blocks::DisplaceParams displace;
  blocks::MovesParams moves;
};

// The forward path's output at the block's resolution.
std::vector<Pixel> forward(const Grid& grid, const Picture& source, const Atlas& atlas,
                           const blocks::AsciiParams& params, const Motion& motion);

}  // namespace qv::fx::ascii::model
