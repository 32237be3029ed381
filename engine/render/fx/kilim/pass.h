// The kilim effect's programs and the passes of one frame.
//
// The cells pass "qvstudio.fx.kilim.cells" (kilimCells.wgsl) works out once
// a frame every stitch cell's X, wool and fade into a table of 48-byte
// records, and the pixel pass "qvstudio.fx.kilim" (kilim.wgsl) draws every
// pixel from its cell's record; a cell beyond the table (values that are not
// finite, a grid too large: an empty table) it works out in place, with the
// same pixels. The pixel program draws into one rgba16float target, written
// whole; its bindings: "params" (`KilimParams`), "src" (the source picture,
// whole-texel loads), "moves" (`MovesParams`), "field" (`FieldParams`),
// "restGrid" (first column, first row, columns, rows) and "restCells".
// Owned by the node; one thread at a time.
#pragma once

#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/node/one_program_node.h"
#include "render/shared/cells/table_node.h"
#include "render/uniform/blocks/mosaic.h"

namespace qv::fx::kilim {

inline constexpr std::string_view program_label = "qvstudio.fx.kilim";
inline constexpr std::string_view program_path = "fx/kilim/kilim.wgsl";
inline constexpr uint64_t rest_cell_bytes = 48;

// Drawn by `shared::TableNode`.
using Blocks = MovingBlocks<blocks::KilimParams>;

// The cells and pixel programs and their table; a missing compiled-in bundle
// is a fault.
shared::TablePrograms make_programs(Gpu& gpu);

// The side of a cell in output pixels.
double cell_side(const Blocks& b);

// The blocks of one frame for a source and an output of these sizes (the
// node's and the twin tests').
Blocks frame_blocks(const params::Params& params, Size source, Size output, const StepClock& clock,
                    const FrameStart& start);

}  // namespace qv::fx::kilim
