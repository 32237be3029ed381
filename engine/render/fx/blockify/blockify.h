// The blockify effect ("blockify"): quantises the picture to a square grid
// of flat blocks parted by a thin paper margin, in the picture's colour or
// between ink and paper by tone, with an optional heartbeat. One full-frame
// pass per frame from one of four programs (raster or canvas picture, one
// sample or averaged sub-samples below pixel scale 1), no state between
// frames; every other Node operation keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::blockify {

// The registry constructor: a node with its first program built on `gpu`;
// the others are built on first use. Never fails; GPU errors land in the
// caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::blockify
