// The dither effect ("dither"): prints the picture on a grid of square cells,
// each ink, paper or a tone between, decided by an ordered Bayer matrix, a
// per-cell noise or a blue-noise tile; the dither motion animates the pattern
// itself, and scatter, wind, wobble and sound moves displace the cells. No
// picture state between frames; every other Node operation keeps its
// default.
#pragma once

#include <cstdint>
#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::dither {

// The registry constructor: a node with its paint program built on `gpu`.
// Never fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

// The same node with moving cells in batches of at most `batch_bytes` of
// records (for tests of frames split into several batches).
std::unique_ptr<Node> node_with_batches(Gpu& gpu, uint64_t batch_bytes);

}  // namespace qv::fx::dither
