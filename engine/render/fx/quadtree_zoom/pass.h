// The quadtree zoom's one program and its full-frame pass.
//
// The program "qvstudio.fx.quadtreeZoom" is the bundle of quadtreeZoom.wgsl
// (entry `fs_quadtreeZoom` behind the shared full-screen vertex stage),
// drawing into one rgba16float target, written whole. Its bindings:
// "params" (`QuadtreeZoomParams`), "src" (the step's source: the tree is
// decided from it), "moves" (`MovesParams`) and "picture" (what the leaves
// show: the layer at the raster's own size when there is one, else the
// source). Owned by the node; one thread at a time.
#pragma once

#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/node/one_program_node.h"
#include "render/uniform/blocks/mosaic.h"

namespace qv::fx::quadtree_zoom {

inline constexpr std::string_view program_label = "qvstudio.fx.quadtreeZoom";
inline constexpr std::string_view program_path = "fx/quadtree_zoom/quadtreeZoom.wgsl";

// Builds the program on the context; the compiled-in bundle missing is a fault.
Effect make_program(Gpu& gpu);

// Drawn by `draw_over_picture`.
using Blocks = PictureBlocks<blocks::QuadtreeZoomParams>;

// The blocks of one frame for a source and an output of these sizes (the
// node's and the twin tests').
Blocks frame_blocks(const params::Params& params, Size source, Size output, const StepClock& clock,
                    const FrameStart& start);

}  // namespace qv::fx::quadtree_zoom
