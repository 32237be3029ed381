// The tone geometry effect ("toneGeometry"): the frame rebuilt on a square
// lattice of cells, each scored from its tone and edge strength and drawing
// at most one mark (a heavy bar in the highlights, a hollow circle on an
// edge or in a mid-tone band, a thin line elsewhere) behind an 8 x 8 Bayer
// screen. The lattice can drift, wave or breathe with the loop; field motion
// rides the cell tone and sound moves shift cells and resize marks. One
// full-frame pass per frame (see pass.h); no state between frames besides
// the programs; every other Node operation keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::tone_geometry {

// The registry constructor: a node whose programs are built on first use, on
// `gpu`. Never fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::tone_geometry
