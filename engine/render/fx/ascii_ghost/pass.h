// The ascii ghost effect's six programs and the passes of one frame (five,
// four where no table fits the grid).
//
// "qvstudio.asciiGhost.cells" (asciiGhostCells.wgsl, `fs_cells`) reduces the
// source to one texel per cell; "qvstudio.asciiGhost.blurH" and ".blurV"
// (asciiGhostBlur.wgsl, `fs_blur`) are the two legs of the half-resolution
// bloom; "qvstudio.asciiGhost.ghost" (asciiGhost.wgsl) and ".ghost1"
// (asciiGhostScale1.wgsl, a picture at the output's size), entry
// `fs_ghost`, compose the output; "qvstudio.asciiGhost.table"
// (asciiGhostTable.wgsl, `fs_table`) works every cell's glyph out once into
// the table they read. The node owns the programs and targets; one thread at
// a time.
#pragma once

#include <optional>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/shared/cells/cell_table.h"
#include "render/uniform/blocks/glyph.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::ascii_ghost {

struct Programs {
  Effect cells;
  Effect blur_h;
  Effect blur_v;
  Effect ghost;
  Effect ghost1;
  Effect table;  // drawn over the table's r8unorm grid
};

// One cell's glyph in the table: centre, tile, alpha; ink, ramp index.
inline constexpr uint64_t table_cell_bytes = 32;

// Builds the six programs; a compiled-in bundle missing is a fault.
Programs make_programs(Gpu& gpu);

struct Targets {
  std::optional<Target> cells;
  std::optional<Target> bloom_a;
  std::optional<Target> bloom_b;
  shared::CellTable table{"qvstudio.asciiGhost.table", table_cell_bytes};
  bool use_table = true;  // false: every cell is worked out in place
  // Bound where no table fits the grid: one record, so the composition
  // works every cell out in place.
  wgpu::Buffer no_table;
};

struct Blocks {
  blocks::AgParams ag;
  blocks::BlurParams blur_h;
  blocks::BlurParams blur_v;
  blocks::MovesParams moves;
  blocks::FieldParams field;
};

struct Inputs {
  const Target* source = nullptr;   // the step's source: cells and bloom read it
  const Target* picture = nullptr;  // what the composition reads
  WGPUTextureView atlas = nullptr;
  WGPUSampler sampler = nullptr;
};

// Makes or keeps the targets (cells at `grid`, both blooms at `bloom`),
// then records the four passes; the first failed block write ends the frame.
Result<void> draw(Gpu& gpu, Programs& programs, Targets& targets, Frame& frame, const Inputs& in,
                  const Target& output, Size grid, Size bloom, const Blocks& blocks);

}  // namespace qv::fx::ascii_ghost
