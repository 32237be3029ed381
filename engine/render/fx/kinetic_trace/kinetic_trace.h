// The kinetic trace effect ("kineticTrace"): paints where the picture moves.
// Each step measures motion on a 96-pixel-wide luminance copy of the frame
// against reference frames (the camera shake searched out, an adaptive
// threshold from percentiles of the differences), inks it into a fading
// memory picture, and every frame draws that memory in a material over a
// ground. Stateful: the memory, the anchors and the analysis state live on
// the GPU between frames (see state.h for when it steps and resets).
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::kinetic_trace {

// The registry constructor: all twenty-five programs built and their
// pipeline builds started. Never fails.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::kinetic_trace
