// A CPU model of the pixel code's analysis (one pass or split into row
// bands) and its composite, for the pixel tests, in the shaders' f32 order
// with the shared field and moves models. The canvas composite is modelled
// for opaque sources only; field rotation, Truchet turns, flips, scatter and
// temporal dither give nothing. Pixels whose result hangs on a decision
// within a hair of its edge are marked fragile. Tests only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/fx/pixel_code/pass.h"
#include "render/gpu/gpu.h"
#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"

namespace qv::fx::pixel_code::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

using Atlas = qv::look::AtlasView;  // RGBA8, rows from the top

// The cell and matte targets, columns x rows texels each, and the cells
// whose visibility sits on its edge.
struct Cells {
  uint32_t columns = 0;
  uint32_t rows = 0;
  Rgba background{};
  std::vector<Rgba> cell;
  std::vector<Rgba> matte;
  std::vector<bool> fragile;
};

Cells analyse(const std::vector<Rgba>& source, Size size, const blocks::AnalysisParams& analysis, uint32_t slices);

// The output of `out` pixels; `scale1` when the source has the output's size.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size out,
                                       const Cells& cells, const Atlas& atlas, const Blocks& blocks, bool scale1);

}  // namespace qv::fx::pixel_code::model
