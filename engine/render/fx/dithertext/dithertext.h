// The dithered text effect ("dithertext"): the picture in cells that print,
// by their tone, either a letter of a phrase or an ordered dither. Steps that
// turn on a letters-engine option (a letter tone, typewriter cells, a
// headline, a second phrase, a hidden word, "all" cells, blue noise, colour
// channels, turning by the picture) draw with the letters engine, which also
// reads four host pictures; every other step draws with the classic program.
// Both need the glyph atlas the engine draws from `atlas_request`.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::dithertext {

// The registry constructor: a node with its main program built on `gpu`.
std::unique_ptr<Node> node(Gpu& gpu);

// For tests: the same node with no table of cell averages, the classic
// program working every cell out in place, with the same pixels.
std::unique_ptr<Node> node_in_place(Gpu& gpu);

}  // namespace qv::fx::dithertext
