// The capsule cloud effect ("capsuleCloud", "Tag Pills"): rows of rounded
// word pills over a plate. Each row is a ticker that walks across the
// frame; the picture under a candidate pill decides whether it is placed,
// how wide and round it is and its colour; the words come from the step's
// tags through three host pictures (word table, label atlas, layout
// source). Not stateful: every frame renders alone.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::capsule_cloud {

// The registry constructor: the records and resolve programs built on
// `gpu`. Never fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::capsule_cloud
