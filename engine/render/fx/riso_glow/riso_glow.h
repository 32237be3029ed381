// The riso glow effect ("risoGlow"): prints the picture as a grid of square
// blocks in two inks, each plate read from its own side of a misregistration
// and cut against an 8 x 8 Bayer screen, summed as glowing inks or laid over
// each other. At rest one full-frame program; when blocks move (displacement
// or sound moves) a cells pass, one instanced quad per block and a resolve,
// per sub-sample. No state between frames but the forward part, which lives
// while blocks move; every other Node operation keeps its default.
#pragma once

#include <cstdint>
#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::riso_glow {

// The registry constructor: the rest program built on `gpu`. Never fails;
// GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

// The same with one cell batch capped at `batch_limit_bytes` (at least one
// 64-byte record), so that small frames split into several batches.
std::unique_ptr<Node> node_with_batch_limit(Gpu& gpu, uint64_t batch_limit_bytes);

}  // namespace qv::fx::riso_glow
