// The edge effect ("edge"): a Sobel operator over the toned picture, on a
// grid as wide as the line, paints ink where the gradient clears the
// threshold and paper elsewhere. The ink crawl, the field motion and the
// sound moves move only the threshold (a Shift move warps the sample point).
// One program, one full-frame pass per frame, no state between frames;
// every other Node operation keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::edge {

// The registry constructor: a node with its program built on `gpu`. Never
// fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::edge
