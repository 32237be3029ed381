// The light play effect ("lightPlay"): relights the picture as if a rig of
// up to six lamps stood in it. The lamps are the picture's biggest white
// places, read on a small grid at most twelve times a second of clip time
// and kept as the same lights from read to read; each throws a field of
// light and a tinted fog marched as shafts, with shadows from dark things.
// Sound (or a built-in beat) makes the lamps flash. Stateful: the rig lives
// in GPU buffers and targets of the node, the hearing on the CPU.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::light_play {

// The registry constructor. Never fails; every program and kernel is made
// and every pipeline requested here.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::light_play
