// A CPU model of filmPrism.wgsl for the pixel tests: the same f32 steps,
// the moves from the motion model, the platform sine, cosine and pow in
// place of the GPU's. Pixels whose result hangs on a decision within a
// hair of its edge (the mask threshold, a read point on a texel border)
// are marked fragile; the tests skip them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/shared/signal/signal_model.h"
#include "render/uniform/blocks/light.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::film_prism::model {

using Rgba = signal::model::Rgba;
using Pixel = signal::model::Pixel;

// The program's output for a source of the block's resolution (rows from
// the top); nothing for moves the motion model does not cover.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, const blocks::FilmPrismParams& params,
                                       const blocks::MovesParams& moves);

}  // namespace qv::fx::film_prism::model
