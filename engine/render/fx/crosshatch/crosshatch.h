// The crosshatch effect ("crosshatch"): up to five layers of parallel pen
// strokes, each layer turned further and reaching only darker tones, cut
// into seeded segments, with an optional ink glow and the Hand Redraw
// animation. Sound moves shift the hatch and scale the strokes. One
// full-frame pass per frame by one of four programs (see pass.h); no state
// between frames besides the programs; every other Node operation keeps its
// default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::crosshatch {

// The registry constructor: a node with its resting program built on `gpu`.
// Never fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

// A node whose raster programs work every segment out in place, never
// through the table of segments: the same pixels.
std::unique_ptr<Node> node_in_place(Gpu& gpu);

}  // namespace qv::fx::crosshatch
