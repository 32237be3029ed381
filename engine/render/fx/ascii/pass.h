// The ascii effect's programs and the passes of one frame.
//
// Grid passes, on targets of the grid's size (columns x rows, rgba16float):
// "qvstudio.ascii.cells" (asciiCells.wgsl) reduces the source to one texel
// per cell; "qvstudio.ascii.smooth" (asciiSmooth.wgsl) mixes it with last
// frame's smoothed grid; four "qvstudio.ascii.spill.*" passes
// (asciiSpill.wgsl) blur it into a near and a far field. Then either the
// inverse path, one full-screen pass of "qvstudio.ascii.glyphs" (ascii.wgsl;
// ".canvas" reads a source of another size), or the forward path: the plate
// (asciiPlate.wgsl) and one quad per cell (asciiForward.wgsl) into the ink
// target, then "qvstudio.ascii.unpremultiply" into the output.
//
// The node owns programs and targets; targets are made again only when
// their size changes. One thread at a time.
#pragma once

#include <optional>
#include <vector>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/shared/cells/cell_table.h"
#include "render/uniform/blocks/glyph.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::ascii {

struct Programs {
  Effect cells;
  Effect smooth;
  std::vector<Effect> spill;  // nearH, nearV, farH, farV
  Effect glyphs;  // reads every cell from the table
  std::optional<Effect> glyphs_canvas;
  // The twins that work the shading out in place, plain and canvas: built
  // only when no table fits (or `table_on` is false).
  std::optional<Effect> glyphs_in_place[2];
  // The inverse path's shaded cells, worked out first by "qvstudio.ascii.shade"
  // (asciiTable.wgsl) when the table fits.
  std::optional<Effect> shade;
  shared::CellTable table{"qvstudio.ascii.table", 32};
  bool table_on = true;  // false: never the table, every cell in place
};

// Builds cells, smooth, the spill programs and glyphs; a compiled-in bundle
// missing is a fault. `table` false: the inverse path never uses the table.
Programs make_programs(Gpu& gpu, bool table = true);

struct Forward {
  Effect plate;
  Effect glyphs;
  Effect unpremultiply;
  std::optional<Effect> plate_canvas;
  std::optional<Target> ink;
};

Forward make_forward(Gpu& gpu);

struct GridTargets {
  std::optional<Target> cells;
  std::optional<Target> smooth_a;
  std::optional<Target> smooth_b;
  std::optional<Target> scratch;
  std::optional<Target> near;
  std::optional<Target> far;
  bool history_valid = false;
};

// The grid textures the glyph passes read.
struct GridViews {
  WGPUTextureView cells = nullptr;  // the current grid: smoothed when smoothing ran
  WGPUTextureView near = nullptr;
  WGPUTextureView far = nullptr;
};

// Cells, then smoothing when `smooth` > 0.001 (else the history is
// dropped), then the spill passes when `spill` > 0.001 (else both fields
// are the current grid).
Result<GridViews> grid_passes(Gpu& gpu, Programs& programs, GridTargets& targets, Frame& frame,
                              const Target& source, Size grid, const blocks::ReduceParams& reduce, double smooth,
                              double spill);

struct GlyphInputs {
  const Target* source = nullptr;
  GridViews grid;
  WGPUTextureView atlas = nullptr;
  WGPUSampler sampler = nullptr;
  WGPUTextureView shape = nullptr;  // the picks texture, or the current grid
};

struct GlyphBlocks {
  blocks::AsciiParams ascii;
  blocks::FieldParams field;
  blocks::DisplaceParams displace;
  blocks::MovesParams moves;
};

Result<void> draw_inverse(Gpu& gpu, Programs& programs, Frame& frame, const GlyphInputs& in, const Target& output,
                          const GlyphBlocks& blocks);

Result<void> draw_forward(Gpu& gpu, Forward& forward, Frame& frame, const GlyphInputs& in, const Target& output,
                          Size grid, const GlyphBlocks& blocks);

}  // namespace qv::fx::ascii
