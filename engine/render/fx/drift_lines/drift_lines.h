// The drift lines effect ("driftLines"): columns of dots drift from left to
// right across the frame, each point braked by the tone under it, so the
// picture shows as the interference of the lines' travel times. New lines
// are born at the left edge, lines that have left the right edge free their
// slots.
//
// Stateful: the simulation lives in GPU buffers kept in the node from frame
// to frame, advances in ticks of 1/60 s (at most 8 batches of 30 ticks a
// frame) and is seeded afresh when the time runs back, the output size or a
// parameter that shapes it changes, or after `reset` / `start_fresh`.
#pragma once

#include <memory>
#include <optional>

#include "render/fx/drift_lines/simulation.h"
#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::drift_lines {

// The registry constructor: the 38 programs and the histogram buffer built
// on `gpu`. Never fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

// As `node`, sizing the simulation by `limits` instead of the device's own
// (tests stand in a small device).
std::unique_ptr<Node> node_with_limits(Gpu& gpu, const BufferLimits& limits);

}  // namespace qv::fx::drift_lines
