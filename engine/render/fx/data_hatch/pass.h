// The data hatching effect's programs and the four passes of one frame.
//
// "qvstudio.dataHatch.cells" (hatchCells.wgsl, `fs_hatch_cells`, with
// HATCH_CANVAS switched off; ".cells.canvas" keeps it on) classifies each
// cell; ".rows" (hatchRows.wgsl) counts each row's draws; ".glyphs"
// (hatchGlyphs.wgsl) jumps the generator to each cell's draw and picks its
// mark; "qvstudio.dataHatch" (dataHatch.wgsl, ".canvas": dataHatchCanvas.wgsl,
// `fs_data_hatch`) draws the readout. Work targets are rgba32float, one
// texel per cell or row. The node owns programs and targets; one thread.
#pragma once

#include <optional>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/glyph.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::data_hatch {

struct Programs {
  Effect cells;
  Effect rows;
  Effect glyphs;
  Effect main;
  std::optional<Effect> cells_canvas;
  std::optional<Effect> main_canvas;
};

Programs make_programs(Gpu& gpu);

struct Targets {
  std::optional<Target> cells;
  std::optional<Target> rows;
  std::optional<Target> glyphs;
};

struct Blocks {
  blocks::HatchParams hatch;
  blocks::FieldParams field;
  blocks::MovesParams moves;
};

// Makes the targets ready for `grid` (columns x rows) and records the four
// passes; the first failed block write ends the frame.
Result<void> draw(Gpu& gpu, Programs& p, Targets& t, Frame& frame, const Target& source, const Target& output,
                  Size grid, const Blocks& b, WGPUTextureView atlas, WGPUSampler sampler);

}  // namespace qv::fx::data_hatch
