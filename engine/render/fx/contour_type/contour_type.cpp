/*
 * Fits the contour type's grid, packing and passes into the shared contour sheet node, which takes
 * draw_frame as a template argument and starts with programs built here.
 */
#include "render/fx/contour_type/contour_type.h"

#include <array>
#include <cmath>
#include <variant>

#include "render/fx/contour_type/params.h"
#include "render/fx/contour_type/pass.h"
#include "render/shared/contour_cells/contour_atlas_node.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::contour_type {

namespace {

Result<void> draw_frame(Gpu& gpu, Programs& programs, Targets& targets, Frame& frame, const shared::SheetFrame& f) {
  // The same grid goes into the packed blocks and the size given to draw, so the cell counts the
  // shaders read agree with the targets they address.
  const Grid grid = grid_of(f.params, f.output.size, f.source.size);
  FrameBlocks b;
  b.blocks = pack(f.params, f.output.size, f.source.size, grid, f.sheet.num("cols", 1), f.sheet.num("rows", 1),
                  f.clock.doc_loop_on, f.start.time_s, f.clock.doc_loop_s);
  b.field = f.start.field;
  b.moves = f.start.moves;
  return draw(gpu, programs, targets, frame, f.in, f.output, Size{grid.cols, grid.rows}, b);
}

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) {
  using Sheet = shared::ContourSheetNode<Programs, Targets, draw_frame>;
  return std::make_unique<Sheet>(gpu, effect_id, key_names, key("fontFamily"), make_programs(gpu));
}

}  // namespace qv::fx::contour_type
