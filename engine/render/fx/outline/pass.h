// The outline effect's programs, work targets and the passes of one frame.
//
// Analysis (on the picture, in its own pixels): "qvstudio.outline.probe"
// (corner-band background colour into a 1 x 1 target) and
// "qvstudio.outline.cells" (one texel per cell and lane); when the picture
// has clearly more pixels than the output the split path runs instead:
// "qvstudio.outline.probeColumns" and "qvstudio.outline.probeSum" for the
// probe, "qvstudio.outline.cellRows" (two rgba32float targets at once) and
// "qvstudio.outline.cellFinish" for the cells; "qvstudio.outline.stars"
// (the paper's star noises, one texel per star, when stars are drawn) and
// "qvstudio.outline.tiles" (each cell's block, two rgba32float targets at
// once). Draw:
// "qvstudio.outline.draw" (canvas) or "qvstudio.outline.draw.1" (a picture
// of the output's size). Owned by the node; one thread at a time.
#pragma once

#include <array>
#include <optional>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/fx/outline/params.h"
#include "render/gpu/gpu.h"
#include "render/shared/preview_aa/preview_antialias.h"
#include "render/uniform/blocks/mosaic.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::outline {

struct Programs {
  Effect probe;
  Effect cells;
  Effect probe_columns;
  shared::Program probe_sum;
  Effect cell_rows;
  shared::Program cell_finish;
  Effect stars;
  Effect tiles;
  // Built when a frame first draws with it: a frame draws with one of them.
  std::optional<Effect> draw;
  std::optional<Effect> draw1;
};

// Builds every program but the draws; a compiled-in bundle missing or
// malformed is a fault.
Programs make_programs(Gpu& gpu);

// Work targets kept between frames, remade when their size changes.
struct Targets {
  std::optional<Target> probe;
  std::optional<Target> cells;
  std::optional<Target> probe_columns;
  std::optional<std::array<Target, 2>> cell_rows;
  std::optional<Target> stars;
  std::optional<std::array<Target, 2>> tiles;
};

struct Blocks {
  blocks::ProbeParams probe;
  blocks::CellParams cells;
  blocks::OutlineParams params;
  blocks::MovesParams moves;
  blocks::FieldParams field;
};

// Records the analysis of `picture` on `grid` (single or split path) and the
// draw into `output`. A refused block ends the frame with its text; passes
// already recorded stay recorded.
Result<void> draw(Gpu& gpu, Programs& programs, Targets& targets, Frame& frame, const Target& picture,
                  const Target& output, const Grid& grid, const Blocks& blocks);

}  // namespace qv::fx::outline
