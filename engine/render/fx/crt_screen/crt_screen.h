// The CRT screen effect ("crtScreen"): a flat picture rephotographed off an
// old computer monitor, with an optional Powered On drift. One program, one
// full-frame pass per frame, no state between frames; every other Node
// operation keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::crt_screen {

// The registry constructor: a node with its program built on `gpu` and the
// "crtScreen" render defaults taken once. Never fails; GPU errors land in
// the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::crt_screen
