// The kilim carpet effect ("kilim"): weaves the picture into X stitches
// whose wool follows six tone zones, each zone tiling its own motif. One
// program, one full-frame pass per frame, no state between frames; every
// other Node operation keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::kilim {

// The registry constructor: a node with its program built on `gpu`. Never
// fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::kilim
