// The contour effect ("contour"): the toned picture as a contour map, lines
// where the elevation crosses a whole number, their width following the
// gradient; optional filled bands. The tide, the field and the sound moves
// move the elevation or the line weight. One full-frame pass per frame, no
// state between frames; every other Node operation keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::contour {

// The registry constructor: a node with its programs built on `gpu`. Never
// fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::contour
