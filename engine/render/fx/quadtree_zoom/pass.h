// The quadtree zoom's programs and the passes of one frame.
//
// The boxes pass "qvstudio.fx.quadtreeZoom.cells" (quadtreeZoomBoxes.wgsl)
// works out once a frame the detail of every box of the first levels of the
// tree into a table of f32 records, level by level ("treeTable": coarse
// columns, coarse rows, levels held, records a row); the pixel pass
// "qvstudio.fx.quadtreeZoom" (quadtreeZoom.wgsl, entry `fs_quadtreeZoom`
// behind the shared full-screen vertex stage) decides each pixel's leaf from
// the table and works a box the table does not hold out in place, with the
// same pixels. The pixel pass draws into one rgba16float target, written
// whole; its bindings: "params" (`QuadtreeZoomParams`), "src" (the step's
// source: the tree is decided from it), "moves" (`MovesParams`), "picture"
// (what the leaves show: the layer at the raster's own size when there is
// one, else the source), "treeTable" and "boxTable". Owned by the node; one
// thread at a time.
#pragma once

#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/node/one_program_node.h"
#include "render/shared/cells/table_node.h"
#include "render/uniform/blocks/mosaic.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::quadtree_zoom {

inline constexpr std::string_view program_label = "qvstudio.fx.quadtreeZoom";
inline constexpr std::string_view program_path = "fx/quadtree_zoom/quadtreeZoom.wgsl";

// The boxes (cells) and pixel programs and their table of f32 records; a
// missing compiled-in bundle is a fault.
shared::TablePrograms make_programs(Gpu& gpu);

using Blocks = PictureBlocks<blocks::QuadtreeZoomParams>;

// The blocks of one frame for a source and an output of these sizes (the
// node's and the twin tests').
Blocks frame_blocks(const params::Params& params, Size source, Size output, const StepClock& clock,
                    const FrameStart& start);

// Writes the blocks (the first refusal is the answer and nothing is drawn),
// fills the table when `table_on` and a level fits, and draws the pixels.
Result<void> draw(Gpu& gpu, shared::TablePrograms& programs, Frame& frame, const Target& source,
                  const StepClock& clock, const Target& output, const Blocks& b, bool table_on);

}  // namespace qv::fx::quadtree_zoom
