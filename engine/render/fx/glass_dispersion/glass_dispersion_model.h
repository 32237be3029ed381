// A CPU model of glassDispersion.wgsl for the pixel tests: the same f32
// steps, the exact hash and divisions, the moves from the motion model, the
// platform pow and cosine in place of the GPU's. Pixels whose result hangs
// on a decision within a hair of its edge (a mask or birth threshold, a
// block border, a sparkle roll) are marked fragile; the tests skip them.
// Tests only.
#pragma once

#include <optional>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/shared/signal/signal_model.h"
#include "render/uniform/blocks/light.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::glass_dispersion::model {

using Rgba = signal::model::Rgba;
using Pixel = signal::model::Pixel;

// The program's output for `source` (rows from the top, `source_size`); the
// scale-one program when the source has the block's resolution. Nothing for
// moves the motion model does not cover.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, Size source_size,
                                       const blocks::GlassParams& params, const blocks::MovesParams& moves);

}  // namespace qv::fx::glass_dispersion::model
