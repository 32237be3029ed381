// A CPU model of crtScreen.wgsl for the pixel tests: the same f32 steps,
// the moves from the motion model, the platform sine, cosine and pow in
// place of the GPU's. Pixels whose result hangs on a decision within a
// hair of its edge (a rounded read point, a mote or scratch lane)
// are marked fragile; the tests skip them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/shared/signal/signal_model.h"
#include "render/uniform/blocks/light.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::crt_screen::model {

using Rgba = signal::model::Rgba;
using Pixel = signal::model::Pixel;

// The program's output for a source of the block's resolution (rows from
// the top); nothing for moves the motion model does not cover.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, const blocks::CrtParams& params,
                                       const blocks::MovesParams& moves);

}  // namespace qv::fx::crt_screen::model
