// The CCTV effect ("cctv"): the picture as a surveillance monitor. The host
// draws its HUD ("cctv.hud"); the effect fills the zoom call-outs with
// enlarged crops, lays the HUD over them, then reads the result through a
// monitor pass (barrel lens, fringe, grade, scanlines, grain, vignette, sound
// moves). Two programs, two full-frame passes, nothing carried between
// frames but the composed picture's target.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::cctv {

std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::cctv
