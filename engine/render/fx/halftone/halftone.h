// The halftone effect ("halftone"): prints the picture as a screen of round
// ink dots, one per lattice cell at the screen angle, sized by the cell's
// tone. Three ways of drawing, chosen per frame: at rest one full-frame
// program searches the cells around each pixel; when dots move (scatter,
// wind, wobble, sound moves, field scatter) a cells pass, one instanced quad
// per dot with the depth winner, halos and a resolve per sub-sample; with
// "pressScreen" exactly true the press screen of the shared halftone press.
// Keeps no picture between frames; the forward part lives while dots move,
// the press while it is on. Every other Node operation keeps its default.
#pragma once

#include <cstdint>
#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::halftone {

// The registry constructor: the first resting program built on `gpu`.
// Never fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

// The same with one cell batch capped at `batch_limit_bytes` (at least one
// 64-byte record), so that small frames split into several batches.
std::unique_ptr<Node> node_with_batch_limit(Gpu& gpu, uint64_t batch_limit_bytes);

// A node whose resting frames work every dot out in place, never through the
// table of cells (tests compare the two).
std::unique_ptr<Node> node_in_place(Gpu& gpu);

}  // namespace qv::fx::halftone
