// The stitch poster effect ("stitchPoster"): the picture as a cross-stitch
// poster, one X of two threads per cell in a palette of 2 to 40 colours that
// k-means finds on the GPU each frame. No state between frames beyond its
// programs, buffers and work targets; every other Node operation keeps its
// default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::stitch_poster {

// The registry constructor. Never fails; GPU errors land in the caller's
// error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::stitch_poster
