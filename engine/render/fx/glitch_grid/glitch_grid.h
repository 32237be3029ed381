// The glitch grid effect ("glitchGrid"): the picture redrawn as a lattice
// of glyph cells whose rows jump sideways. One pass per frame through one
// of four programs: the main one, the canvas one (a source of another size
// than the output), and their fine forms below pixel scale 1; all but the
// main one are built on first use and kept. No state between frames; every
// other Node operation keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::glitch_grid {

// The registry constructor: a node with its main program built on `gpu`.
// Never fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::glitch_grid
