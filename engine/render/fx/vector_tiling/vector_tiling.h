// The vector engraving effect ("vectorTiling"): one stamped motif per grid
// cell, picked by tone from five slots of built-in or user SVG drawings,
// sized by a three-point tonal ramp and turned along the picture's contour,
// over a flat plate. One render pass per frame, 4× multisampled below full
// scale; no state between frames besides the kept drawings and programs.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::vector_tiling {

// The registry constructor. A faulty build of the embedded drawings or a
// failed upload of the blank motif is a fault.
std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::vector_tiling
