// The contour type effect's four programs and the four passes of one frame.
//
// "qvstudio.fx.contourType.cells" (the shared contour cells program),
// ".gradients" (contourTypeGradients.wgsl, `fs_gradients`) and ".marks"
// (contourTypeMarks.wgsl, `fs_marks`) each draw one rgba32float texel per
// cell into the node's work targets; ".glyphs" (contourType.wgsl,
// `fs_type`) types the page into the output. The node owns the programs
// and targets; one thread at a time.
#pragma once

#include <optional>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/fx/contour_type/params.h"
#include "render/gpu/gpu.h"
#include "render/shared/contour_cells/contour_cells.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::contour_type {

struct Programs {
  Effect cells;
  Effect gradients;
  Effect marks;
  Effect glyphs;
};

// Builds the four programs; a compiled-in bundle missing is a fault.
Programs make_programs(Gpu& gpu);

struct Targets {
  std::optional<Target> cells;
  std::optional<Target> gradients;
  std::optional<Target> marks;
};

struct FrameBlocks {
  Blocks blocks;
  blocks::MovesParams moves;
  blocks::FieldParams field;
};

using Inputs = shared::ContourInputs;

// Makes or keeps the three work targets at `grid` (cols x rows), writes the
// blocks (the first failure ends the frame, nothing drawn) and records the
// four passes.
Result<void> draw(Gpu& gpu, Programs& programs, Targets& targets, Frame& frame, const Inputs& in,
                  const Target& output, Size grid, const FrameBlocks& blocks);

}  // namespace qv::fx::contour_type
