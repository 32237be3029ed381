// The scatter mosaic effect ("scatterMosaic"): the picture as a two-tone
// mosaic of rectangles, ordered dither on a cell grid, chunky midtone
// squares, squares torn from inked edges, floaters on the paper and melting
// columns at the bottom; every choice from one hash addressed by cell, so a
// frame is a pure function of the picture, the parameters and the loop
// phase. Every other Node operation keeps its default.
#pragma once

#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"

namespace qv::fx::scatter_mosaic {

std::unique_ptr<Node> node(Gpu& gpu);

}  // namespace qv::fx::scatter_mosaic
