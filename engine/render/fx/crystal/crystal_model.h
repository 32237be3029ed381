// A CPU model of crystal.wgsl for the pixel tests: the same f32 steps, the
// exact hash and Shift-warp divisions, the field and moves from the motion
// model, the platform pow and cosine in place of the GPU's. Pixels whose
// result hangs on a decision within a hair of its edge (a Bayer or sparkle
// threshold, a facet's soft edge) are marked fragile; the tests skip them.
// Tests only.
#pragma once

#include <optional>
#include <vector>

#include "render/shared/signal/signal_model.h"
#include "render/uniform/blocks/light.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::crystal::model {

using Rgba = signal::model::Rgba;
using Pixel = signal::model::Pixel;

// The program's output for a source of the block's resolution (rows from
// the top); nothing for field or moves the motion model does not cover.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, const blocks::CrystalParams& params,
                                       const blocks::FieldParams& field, const blocks::MovesParams& moves);

}  // namespace qv::fx::crystal::model
