// The contour map effect ("contourMap"): the picture's smoothed luminance
// drawn as a topographic sheet, level lines over a paper colour with glyph
// rows, boxes, labels, ticks and hero beads riding the lines, all gated by
// the picture's coverage. The glyphs come from the host picture
// "contour.atlas" the engine draws from this effect's request. No history
// between frames.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::contour_map {

// The registry constructor: a node with its cells and blur programs built on
// `gpu`; the page programs are built the first frame that needs them.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::contour_map
