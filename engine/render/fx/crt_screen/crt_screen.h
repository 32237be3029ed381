// The CRT screen effect ("crtScreen"): a flat picture rephotographed off an
// old computer monitor, with an optional Powered On drift. Four programs:
// the grime and the room light, each drawn when its key changes and kept
// (the room light every frame while a Powered On sheen moves), the toned
// source each frame, then the screen pass. Every other Node operation keeps
// its default.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::crt_screen {

// The registry constructor: a node with its program built on `gpu` and the
// "crtScreen" render defaults taken once. Never fails; GPU errors land in
// the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

// The bindings every crtScreen program binds unfiltered: the toned source
// and its gather sampler.
const std::vector<std::string>& unfiltered_bindings();

}  // namespace qv::fx::crt_screen
