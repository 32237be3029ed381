// The grid glyph effect's programs and the passes of one frame.
//
// "qvstudio.gridGlyph" (gridGlyph.wgsl) reads a source of another size than
// the output at its own size, in one pass. A source of the output's size is
// read texel for texel: while the cells stay home (no sound moves, no field
// scatter) the cells pass "qvstudio.gridGlyph.cells" (gridGlyphCells.wgsl)
// works out every cell once into a table of 64-byte records and
// "qvstudio.gridGlyph.1" (gridGlyphRest.wgsl) draws each pixel's mark from
// it; otherwise, or where the table cannot stand in (values that are not
// finite, a grid too large), "qvstudio.gridGlyph.1.walk"
// (gridGlyphScale1.wgsl, its build started after the table programs')
// works each cell out in place, with the same pixels. Bindings "gg",
// "src_tex", "field" and "moves"; the table programs add "ggCells" and
// "ggTable". One rgba16float target. Owned by the node; one thread at a time.
#pragma once

#include <optional>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/node/frame.h"
#include "render/shared/cells/cell_table.h"
#include "render/uniform/blocks/glyph.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::grid_glyph {

inline constexpr std::string_view main_path = "fx/grid_glyph/gridGlyph.wgsl";
inline constexpr std::string_view scale1_path = "fx/grid_glyph/gridGlyphScale1.wgsl";
inline constexpr std::string_view cells_path = "fx/grid_glyph/gridGlyphCells.wgsl";
inline constexpr std::string_view rest_path = "fx/grid_glyph/gridGlyphRest.wgsl";
inline constexpr uint64_t table_cell_bytes = 64;

struct Programs {
  Gpu* gpu;  // outlives the node
  Effect main;
  Effect cells;
  Effect rest;
  Effect scale1;
  shared::CellTable table;
  bool table_on = true;  // false: always in place
};

Programs make_programs(Gpu& gpu);

struct Blocks {
  blocks::GridGlyphParams gg;
  blocks::MovesParams moves;
  blocks::FieldParams field;
};

// The blocks of one frame for a source and an output of these sizes (the
// node's and the twin tests').
Blocks frame_blocks(const params::Params& params, Size source, Size output, const StepClock& clock,
                    const FrameStart& start);

// Writes the blocks of the program the sizes choose ("gg", "field", then
// "moves"; the first failure is returned and nothing is drawn) and records
// one pass that replaces `output`.
Result<void> draw(Programs& programs, Frame& frame, const Target& source, const Target& output, const Blocks& blocks);

}  // namespace qv::fx::grid_glyph
