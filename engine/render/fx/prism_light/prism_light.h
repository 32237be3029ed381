// The prism light effect ("prismLight"): a glass body over the picture that
// refracts and disperses it, catches studio reflections on its bevels and
// edges, and splits a white beam of one to five streaks into spectral
// colours that glow additively. The beam is traced on the CPU and drawn as
// instanced ribbons; only caches persist between frames; sound moves are
// refused.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::prism_light {

// The registry constructor. Never fails; GPU errors land in the caller's
// error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::prism_light
