// The number field effect ("numberField"): the picture printed as a survey
// sheet. Numbered points on a jittered grid, each number as large, heavy and
// opaque as the tone under it, overlaps removed in tone order and survivors
// numbered column by column from the left; behind them streamlines fall
// down the frame through a noise field bent round the picture, all on a
// plate colour. The digits come from three atlases of the ten digits
// (weights 400, 600, 700) that the engine draws at the node's request.
// Everything else is computed on the GPU every frame; no CPU state carries
// over between frames.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::number_field {

// The registry constructor: a node with its programs built on `gpu`.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::number_field
