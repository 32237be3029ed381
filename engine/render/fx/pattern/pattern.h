// The pattern effect ("pattern"): prints the picture as a square lattice of
// cells, each drawing one of 31 tile patterns picked by the tone band of its
// centre, with a per-cell sibling roll (variety) and, while animating, a
// drifting lattice, re-dealt hashes and tile boil. At rest one full-frame
// program; when cells move (displacement, field scatter or settle, or sound
// moves) a cells pass, one instanced quad per cell and a resolve, per
// sub-sample. No state between frames but the forward part, which keeps its
// programs once made; every other Node operation keeps its default.
#pragma once

#include <cstdint>
#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::pattern {

// The registry constructor: both full-frame programs built on `gpu`. Never
// fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

// The same with one cell batch capped at `batch_limit_bytes` (at least one
// 48-byte record), so that small frames split into several batches.
std::unique_ptr<Node> node_with_batch_limit(Gpu& gpu, uint64_t batch_limit_bytes);
// A node whose resting frames shade every cell in place, never through the
// table of cells (tests compare the two).
std::unique_ptr<Node> node_in_place(Gpu& gpu);

}  // namespace qv::fx::pattern
