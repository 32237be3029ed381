// The stardust effect ("stardust"): a field of small square stars on a dark
// plate, one candidate per lattice cell, lit by the picture's tone zone or
// its edges, twinkling, drifting and cycling colours in whole cycles per
// loop over faint falling dust. One program, one full-frame pass per frame,
// no state between frames; every other Node operation keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::stardust {

// The registry constructor: a node with its program built on `gpu`. Never
// fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

// The same node passing no star or mote over: the same pixels, for the tests.
std::unique_ptr<Node> node_whole(Gpu& gpu);

}  // namespace qv::fx::stardust
