// The grid glyph effect ("gridGlyph"): a square grid over the picture with
// one stroked mark per cell, its shape chosen by the cell's tone zone (none,
// cross and dot, X, square, square and circle, solid square), over a plate
// of the background colour. A mask restricts the marks; they pulse, shift or
// morph on the loop and follow the field motion and sound moves. One
// full-screen pass; no state between frames.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::grid_glyph {

// The registry constructor: a node with both programs built on `gpu`.
std::unique_ptr<Node> node(Gpu& gpu);
// A node that works every cell out in place, never through the table of
// cells (tests compare the two).
std::unique_ptr<Node> node_in_place(Gpu& gpu);

}  // namespace qv::fx::grid_glyph
