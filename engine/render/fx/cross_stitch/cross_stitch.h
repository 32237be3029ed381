// The cross stitch effect ("crossStitch"): rebuilds the picture as stitches
// on a square lattice, each cell averaged, snapped to one of six threads or
// left bare on the paper, over a chart grid; square stitches, or with
// "stitchMode" "cross" the needlepoint style (X stitches with yarn shadows,
// chart symbols and loose threads). No state between frames beyond its
// programs and cell maps; every other Node operation keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::cross_stitch {

// The registry constructor: a node with its square-stitch program built on
// `gpu`. Never fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::cross_stitch
