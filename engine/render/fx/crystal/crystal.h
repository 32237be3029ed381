// The crystal effect ("crystal"): the picture as a dimmed base under glow
// boxes in the shadows, a finer dither of glass facets over the midtones
// and highlights, and sparkles. One program, one full-frame pass per frame,
// no state between frames; every other Node operation keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::crystal {

// A node with its program built on `gpu`. Never fails; GPU errors land in
// the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::crystal
