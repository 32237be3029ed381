// The grid glyph effect's two programs and its one pass.
//
// "qvstudio.gridGlyph" (gridGlyph.wgsl) reads a source of another size than
// the output at its own size; "qvstudio.gridGlyph.1" (gridGlyphScale1.wgsl)
// reads a source of the output's size texel for texel. Both: entry
// `fs_gridglyph`, one rgba16float target, bindings "gg", "src_tex", "field"
// and "moves". Owned by the node; one thread at a time.
#pragma once

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/node/frame.h"
#include "render/uniform/blocks/glyph.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::grid_glyph {

inline constexpr std::string_view main_path = "fx/grid_glyph/gridGlyph.wgsl";
inline constexpr std::string_view scale1_path = "fx/grid_glyph/gridGlyphScale1.wgsl";

struct Programs {
  Effect main;
  Effect scale1;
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
