// The word mosaic effect ("wordMosaic"): the picture as a spreadsheet of
// flat colour boxes holding letters, with merged 2 x 2 boxes holding whole
// words, on a grid of thin lines; where the target lies a cascade of
// darkening photo-mosaic copies takes over, with spill word boxes along its
// edge. The words and letters come from the host picture
// "wordMosaic.atlas" (slot 0). One full-screen pass per frame.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::word_mosaic {

// The registry constructor: a node with its main and scale-1 programs
// built on `gpu`.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::word_mosaic
