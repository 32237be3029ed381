// The wave effect ("wave", Wave Lines): evenly spaced rows, one sine wave
// along each, swinging off its row as far as the tone under the row is
// dark. Travel, swell, field motion and sound moves move the lines; an
// optional halo lies beside them. One program, one full-frame pass per
// frame, no state between frames; every other Node operation keeps its
// default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::wave {

// The registry constructor: a node with its program built on `gpu`. Never
// fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::wave
