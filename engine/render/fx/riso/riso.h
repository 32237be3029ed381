// The riso effect ("riso"): a two-colour stencil print of the picture. The
// source splits into two ink plates, each printed as a rotated halftone
// screen (a cell pass per plate into its cell map, then the composite) or
// as a stipple grain (the composite alone), laid over textured paper, with
// plate 2 out of register. Keeps its programs, the display table, two
// cell maps and the paper's pictures (pure functions of the output's size,
// pixel scale and paper) between frames, nothing else; every other Node
// operation keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::riso {

// The registry constructor: a node with its display table written and its
// cell and composite programs built on `gpu`. Never fails; GPU errors land
// in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::riso
