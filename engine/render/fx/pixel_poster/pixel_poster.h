// The pixel poster effect ("pixelPoster"): the picture as a coarse grid of
// flat colour blocks from a palette of up to six colours, each block filled
// with a procedural mark or an 8 x 8 tile picked by its ink; marks shrink
// with tone, breathe over the loop, ride the sound moves and the field
// motion. One full-frame pass, no state between frames; every other Node
// operation keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::pixel_poster {

// The registry constructor: a node with both programs built on `gpu`.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::pixel_poster
