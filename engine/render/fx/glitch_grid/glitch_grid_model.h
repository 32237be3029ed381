// A CPU model of glitchGrid.wgsl for the pixel tests: the same f32 steps,
// the hash and the corrected quotients bit for bit, the field and moves
// from the motion model, the platform sine, cosine and pow in place of the
// GPU's. Pixels whose result hangs on a decision within a hair of its edge
// (a row step, the mask threshold, a glyph or theme cut, a shape's edge)
// are marked fragile; the tests skip them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/shared/signal/signal_model.h"
#include "render/uniform/blocks/light.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::glitch_grid::model {

using Rgba = signal::model::Rgba;
using Pixel = signal::model::Pixel;

// The output (the fine form below pixel scale 1) for a source of
// `source_size` (rows from the top; another size than the block's
// resolution draws as the canvas program); nothing for a field or moves
// case the motion model does not cover.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size,
                                       const blocks::GlitchGridParams& params, const blocks::MovesParams& moves,
                                       const blocks::FieldParams& field);

}  // namespace qv::fx::glitch_grid::model
