// The pixel code effect ("pixelCode"): the picture redrawn as a screen of
// code over a vignetted backdrop and a plate of small code dots; each cell
// the subject mask keeps gets a box whose opacity follows its tone and a
// glyph in one of three accents, some cells merged into 2x2 blocks that
// churn over the loop. The cell statistics are reduced on the GPU every
// frame; the glyphs come from an atlas the engine draws from this effect's
// request. No history between frames.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::pixel_code {

// The registry constructor: a node with its eight programs built on `gpu`.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::pixel_code
