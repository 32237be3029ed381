// The glitch effect ("glitch"): corrupts the picture like a broken digital
// broadcast, strip by strip, where a mask scored from the picture lets it.
// One program, one full-frame pass per frame, no state between frames;
// every other Node operation keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::glitch {

// The registry constructor: a node with its program built on `gpu` and the
// "glitch" render defaults taken once. Never fails; GPU errors land in the
// caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::glitch
