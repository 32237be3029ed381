/*
 * Draws one frame of the contour map by turning the sheet's parameters into uniform blocks, a cell
 * grid and an ordered draw list, then passing them to draw. The grid size is settled first, since
 * the cell and blur blocks both use it. The node template calls draw_frame and supplies the
 * programs and targets.
 */
#include "render/fx/contour_map/contour_map.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include "render/fx/contour_map/params.h"
#include "render/fx/contour_map/pass.h"
#include "render/host/host.h"
#include "render/js/js.h"
#include "render/shared/contour_cells/contour_atlas_node.h"
#include "render/shared/contour_cells/contour_cells.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::contour_map {

namespace {

Result<void> draw_frame(Gpu& gpu, Programs& programs, Targets& targets, Frame& frame, const shared::SheetFrame& f) {
  const double t = f.start.time_s;
  // Empty sizes become 1x1 before the grid is worked out from them.
  const Size src{std::max(f.source.size.width, 1u), std::max(f.source.size.height, 1u)};
  const Size out{std::max(f.output.size.width, 1u), std::max(f.output.size.height, 1u)};
  const Grid g = grid(f.params, out, src);
  // The cap is applied while the counts are still doubles, so a huge count never reaches the cast.
  const Size cells{static_cast<uint32_t>(std::min(g.cols, 8192.0)), static_cast<uint32_t>(std::min(g.rows, 8192.0))};

  Blocks b;
  b.cells = shared::contour_cell_params(src, cells.width, cells.height);
  const double radius = smoothing(f.params);
  // Four blur legs alternate direction through i % 2, and only leg 0 reads the raw cells.
  for (size_t i = 0; i < 4; ++i) {
    b.blurs[i].grid = {static_cast<double>(cells.width), static_cast<double>(cells.height), radius,
                       static_cast<double>(i % 2)};
    b.blurs[i].sourceIsCells = i == 0 ? 1 : 0;
  }
  b.map = pack_map_params(f.params, out, f.clock.doc_loop_on, f.clock.doc_loop_s, f.sheet.num("cols", 1),
                          f.sheet.num("rows", 1), src, t);
  // Set after packing, which would otherwise overwrite it.
  b.map.flags.z = f.start.moves.head.z;
  b.moves = f.start.moves;
  const Instances n = instances(f.params, out);
  const double ticks = reading::number_or(f.params, key("ticks"), 0);
  const double glow = reading::number_or(f.params, key("glow"), 0);
  const double heroes = js::number(f.params.at(key("heroes")));
  // The paper's opacity, bg.w, is read from the packed block, so packing must come before the
  // list.
  const std::vector<Draw> list = draw_list(ticks, glow, heroes, b.map.bg.w, n.marks, n.ticks);
  return draw(gpu, programs, targets, frame, f.in, f.output, cells, list, b);
}

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) {
  using Sheet = shared::ContourSheetNode<Programs, Targets, draw_frame>;
  return std::make_unique<Sheet>(gpu, effect_id, key_names, key("fontFamily"), make_programs(gpu));
}

}  // namespace qv::fx::contour_map
