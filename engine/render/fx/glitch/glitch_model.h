// A CPU model of glitch.wgsl for the pixel tests: the same f32 steps, the
// hash and the strip and segment divisions bit for bit, the moves from the
// motion model. Pixels whose result hangs on a decision within a hair of
// its edge (a mask threshold, a strip's activity bound, a read point's
// rounding) are marked fragile; the tests skip them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/shared/signal/signal_model.h"
#include "render/uniform/blocks/light.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::glitch::model {

using Rgba = signal::model::Rgba;
using Pixel = signal::model::Pixel;

// The program's output for a source of the block's resolution (rows from
// the top); nothing for moves the motion model does not cover.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, const blocks::GlitchParams& params,
                                       const blocks::MovesParams& moves);

}  // namespace qv::fx::glitch::model
