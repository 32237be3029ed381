// The threshold effect ("threshold"): cuts the toned source into ink and
// paper at one frontier, or posterizes it into even steps. Its rolling
// light, the field motion and the sound moves move the frontier, never the
// pixels. One program, one full-frame pass per frame, no state between
// frames; every other Node operation keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::threshold {

// The registry constructor: a node with its program built on `gpu`. Never
// fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::threshold
