// The quadtree zoom effect ("quadtreeZoom"): cuts the frame into boxes that
// split into four while they hold more of the chosen detail than a
// threshold, and fills every leaf with its own centre magnified, graded by a
// colour theme and outlined by a border. A pass over a table of the boxes'
// detail, then one full-frame pass per frame; no state between frames; every
// other Node operation keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::quadtree_zoom {

// The registry constructor: a node with its program built on `gpu`. Never
// fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

// The same effect with no table: every pixel works its boxes out in place.
std::unique_ptr<Node> node_in_place(Gpu& gpu);

}  // namespace qv::fx::quadtree_zoom
