// The retro matrix effect ("retroMatrix"): redraws the picture as a grid of
// retro display cells on a flat paper colour. Each cell's tone (or edge
// strength) picks one of four zones: highlight blocks merged into runs, a
// transition checker, a framed midtone dot grid, an outline dot. Rows sway
// and glitch on the loop; thresholds pulse; sound moves and the field
// motion act per cell. Three passes per frame (analysis, runs, draw) over
// per-cell targets the node keeps; no host pictures or atlases.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::retro_matrix {

// The registry constructor: a node with its programs built on `gpu`.
std::unique_ptr<Node> node(Gpu& gpu);

// A node whose draw works the cell size's reciprocals, the grid counts and
// every row's shift out in place, not through the analysis pass's frame
// table: the same pixels.
std::unique_ptr<Node> node_in_place(Gpu& gpu);

}  // namespace qv::fx::retro_matrix
