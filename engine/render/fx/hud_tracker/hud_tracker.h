// The HUD tracker effect ("hudTracker"): finds the subject of the picture
// every frame on a grid of samples and draws tracking telemetry over the
// dimmed picture: a box, up to 60 nodes on rays from the subject's centroid
// and inside its box, a dashed path or a mesh between them, and label
// blocks. Four fragment passes, all on the GPU; nothing carried between
// frames.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::hud_tracker {

std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::hud_tracker
