// The ascii ghost effect ("asciiGhost"): a faint character grid typed over
// a faded, bloomed copy of the picture, composed as a 2D canvas would: a
// plate, the photo through a saturate and contrast filter, a blurred copy
// screened on, then the glyphs, added or laid over one by one. Four passes
// per frame (cells, two bloom legs at half resolution, composition) over
// targets the node keeps and a glyph atlas the engine draws from this
// effect's request; no history between frames.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::ascii_ghost {

// The registry constructor: a node with its six programs built on `gpu`.
std::unique_ptr<Node> node(Gpu& gpu);

// A node whose composition works every cell's glyph out in place, never
// through the table of cells: the same pixels.
std::unique_ptr<Node> node_in_place(Gpu& gpu);

}  // namespace qv::fx::ascii_ghost
