// The dither effect ("dither"): prints the picture on a grid of square cells,
// each ink, paper or a tone between, decided by an ordered Bayer matrix, a
// per-cell noise or a blue-noise tile; the dither motion animates the pattern
// itself, and scatter, wind, wobble and sound moves displace the cells. No
// picture state between frames; every other Node operation keeps its
// default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::dither {

// The registry constructor: a node with its paint program built on `gpu`.
// Never fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::dither
