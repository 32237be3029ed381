// The rain reveal effect ("rainReveal"): drops well up out of the bright
// parts, the dark parts or the contours of the picture, fall as short
// streaks in a chosen direction, may run along contours and splash on a
// floor near the bottom, over a plain ground with an optional ghost of the
// picture. No drop is stored: each is a function of its index, the seed and
// the loop phase, so any frame renders alone and the loop closes exactly.
// Not stateful.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::rain_reveal {

// The registry constructor: seven programs built on `gpu`. Never fails; GPU
// errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::rain_reveal
