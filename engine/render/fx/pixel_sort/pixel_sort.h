// The pixel sort effect ("pixelSort"): runs of pixels along straight lines
// at a chosen angle, started by dark pixels a noise gate lets through, are
// reordered by their toned luminance on the GPU (keys and walk passes
// writing storage buffers), then the sorted frame is lit: the emissive gain
// lifts the whole picture by its tone, the streak gain the sorted streaks.
// Sound moves shift where the frame is read and tone it. Not stateful; the
// node keeps its programs and buffers.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::pixel_sort {

// The registry constructor: the seed and resolve programs built on `gpu`.
// Never fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::pixel_sort
