// A CPU model of the word mosaic's fragment program for the pixel tests, in
// the shader's f32 order: the base grid, the cascade, spill boxes and the
// photo mosaic, at and below a pixel scale of 1, with the edge point on or
// off; field motion and sound moves (the cell warp, size moves) through the
// shared motion model, the field scatter and the truchet turns on the
// platform sine it hands it. Pixels whose result hangs on a decision within
// a hair of its edge are marked fragile. Tests only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"
#include "render/uniform/blocks/glyph.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::word_mosaic::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

using Atlas = qv::look::AtlasView;  // RGBA8, rows from the top

std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size, Size output,
                                       const Atlas& atlas, const blocks::WordMosaicParams& wm,
                                       const blocks::FieldParams& field, const blocks::MovesParams& moves,
                                       bool snap_edges);

}  // namespace qv::fx::word_mosaic::model
