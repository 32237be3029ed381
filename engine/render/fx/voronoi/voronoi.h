// The voronoi effect ("voronoi"): breaks the picture into jittered
// four-sided cells on a square lattice, each filled with one colour read at
// its jittered centre and edged by an ink seam. One program, one full-frame
// pass per frame, no state between frames; every other Node operation keeps
// its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::voronoi {

// The registry constructor: a node with its program built on `gpu`. Never
// fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::voronoi
