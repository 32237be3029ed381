// The particle brush effect ("particleBrush"): particles seeded on the
// picture's bright pixels take its colour, ride a curl-noise flow, are
// pulled back home by a spring and leave thin strokes along their velocity
// in a trail that fades a little every step, seen by a slowly orbiting
// camera. The simulation advances in fixed steps of 1/60 s of document time
// and keeps its particles, tick and trail on the GPU between frames; its own
// time checks decide when it starts over, so every state operation of Node
// keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::particle_brush {

// The registry constructor: the fixed programs and resources built on
// `gpu`. Never fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::particle_brush
