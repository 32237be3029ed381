// The film prism effect ("filmPrism"): a projector's chromatic smear with
// halation, light leaks and a film grade, on display values. One program,
// one full-frame pass per frame, no state between frames; every other Node
// operation keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::film_prism {

// The registry constructor: a node with its program built on `gpu` and the
// "filmPrism" render defaults taken once. Never fails; GPU errors land in
// the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::film_prism
