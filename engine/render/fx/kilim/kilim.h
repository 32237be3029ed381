// The kilim carpet effect ("kilim"): weaves the picture into X stitches
// whose wool follows six tone zones, each zone tiling its own motif. A cells
// pass and a pixel pass per frame, no state between frames; every other Node
// operation keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::kilim {

// The registry constructor: a node with its program built on `gpu`. Never
// fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

// A node whose pixels work every stitch cell out in place, never through the
// table of cells: the same pixels.
std::unique_ptr<Node> node_in_place(Gpu& gpu);

}  // namespace qv::fx::kilim
