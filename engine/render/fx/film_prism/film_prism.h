// The film prism effect ("filmPrism"): a projector's chromatic smear with
// halation, light leaks and a film grade, on display values. Two full-frame
// passes per frame (the source as display values, then the look), no state
// between frames; every other Node operation keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::film_prism {

// The registry constructor: a node that starts building its storage-buffer
// programs on `gpu` (those reading a texture, for frames too large for one
// storage binding, when such a frame first comes) and takes the
// "filmPrism" render defaults once. Never fails; GPU errors land in
// the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

// The same node keeping its display values in a texture at every size, as
// it does for frames too large for one storage binding (for tests).
std::unique_ptr<Node> texture_read_node(Gpu& gpu);

}  // namespace qv::fx::film_prism
