// The cross stitch programs and the passes of one frame.
//
// Square stitch: "qvstudio.fx.crossStitch" (`fs_crossstitch`), built with the
// node; ".fine" (`fs_crossstitch_fine`, the footprint entry below a pixel
// scale of 1); on the canvas path ".cells.canvas" (`fs_cells`, rgba32float
// cell map), ".canvas" and ".canvas.fine". Needlepoint: ".needleCells" and
// ".needle", with their ".canvas" twins. Every program but the first is made
// on the first frame that needs it. Bindings: "params", "src", "field",
// "moves", and "cells" (the cell map) where a program reads one. Owned by
// the node; one thread at a time.
#pragma once

#include <optional>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/fx/cross_stitch/params.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::cross_stitch {

struct Blocks {
  Record record;
  blocks::MovesParams moves;
  blocks::FieldParams field;
};

class Programs {
 public:
  explicit Programs(Gpu& gpu);

  // Draws the square stitch of one frame into `output`.
  Result<void> draw_square(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const Blocks& b);
  // Draws the needlepoint of one frame: the cell map for `lattice`, then the cloth.
  Result<void> draw_needle(Gpu& gpu, Frame& frame, const Target& source, const Target& output, Blocks& b,
                           const params::Get& params, Size lattice, bool moves_live);

 private:
  Effect square_;
  std::optional<Effect> fine_, cells_canvas_, canvas_, canvas_fine_;
  std::optional<Effect> needle_cells_, needle_, needle_cells_canvas_, needle_canvas_;
  Target stand_in_;
  std::optional<Target> cell_map_, needle_map_;
};

}  // namespace qv::fx::cross_stitch
