// The toy bricks effect ("bricks"): a plate of toy bricks, each square cell
// the mean colour of the picture under it (optionally snapped to a classic
// brick palette), with a lit bevel and a shaded stud in one of six shapes.
// One program, one full-frame pass per frame, no state between frames; every
// other Node operation keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::bricks {

// The registry constructor: a node with its program built on `gpu`. Never
// fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::bricks
