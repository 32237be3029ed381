// The ascii effect ("ascii"): the layer redrawn as a grid of characters in
// linear HDR. The picture is reduced to one texel per cell, optionally
// smoothed over time and blurred into two spill fields; every cell then
// draws one glyph of the atlas the engine draws from this effect's request,
// picked from a tone ramp or by the shared glyph shape engine. A still
// frame takes one full-screen pass; moving glyphs take one instanced quad
// per cell over a plate.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::ascii {

// The registry constructor: a node with its grid and glyph programs built
// on `gpu`.
std::unique_ptr<Node> node(Gpu& gpu);

// For tests: the same node with no table of shaded cells, every cell worked
// out in place, with the same pixels.
std::unique_ptr<Node> node_in_place(Gpu& gpu);

}  // namespace qv::fx::ascii
