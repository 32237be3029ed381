// The block mosaic effect ("blockMosaic"): prints the picture as a coarse
// grid of flat blocks in the palette colour nearest to it (ink and three
// accents), split 2 x 2 where a block holds detail, with a seeded sprinkle of
// accents and thin drip streaks on a paper colour. A cells pass and a pixel
// pass per frame, no state between frames; every other Node operation keeps
// its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::block_mosaic {

// The registry constructor: a node with its program built on `gpu`. Never
// fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

// A node whose pixels work every block out in place, never through the table
// of blocks: the same pixels.
std::unique_ptr<Node> node_in_place(Gpu& gpu);

}  // namespace qv::fx::block_mosaic
