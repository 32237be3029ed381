// The block mosaic's programs and the passes of one frame.
//
// The cells pass "qvstudio.fx.blockMosaic.cells" (blockMosaicCells.wgsl)
// works out once a frame whether each coarse block splits and the samples of
// it or its quarters, into a table of 80-byte records; the pixel pass
// "qvstudio.fx.blockMosaic" (blockMosaic.wgsl) draws every pixel from its
// block's record, and works the block out in place where the table does not
// reach (values that are not finite, a grid too large: an empty table), with
// the same pixels. The pixel program draws into one rgba16float target,
// written whole; its bindings: "params" (`BlockMosaicParams`), "src" (the
// picture, whole-texel loads), "field" (`FieldParams`), "moves"
// (`MovesParams`), "restGrid" (first column, first row, columns, rows) and
// "restCells". Owned by the node; one thread at a time.
#pragma once

#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/node/one_program_node.h"
#include "render/shared/cells/table_node.h"
#include "render/uniform/blocks/mosaic.h"

namespace qv::fx::block_mosaic {

inline constexpr std::string_view program_label = "qvstudio.fx.blockMosaic";
inline constexpr std::string_view program_path = "fx/block_mosaic/blockMosaic.wgsl";
inline constexpr uint64_t rest_cell_bytes = 80;

// Drawn by `shared::TableNode`.
using Blocks = MovingBlocks<blocks::BlockMosaicParams>;

// The cells and pixel programs and their table; a missing compiled-in bundle
// is a fault.
shared::TablePrograms make_programs(Gpu& gpu);

// The side of a cell in output pixels.
double cell_side(const Blocks& b);

// The blocks of one frame for a source and an output of these sizes (the
// node's and the twin tests').
Blocks frame_blocks(const params::Params& params, Size source, Size output, const StepClock& clock,
                    const FrameStart& start);

}  // namespace qv::fx::block_mosaic
