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

namespace qv::fx::contour_map {

namespace {

class ContourMap final : public shared::ContourAtlasNode {
 public:
  explicit ContourMap(Gpu& gpu)
      : ContourAtlasNode(gpu, effect_id, key_names, key("fontFamily")), programs_(make_programs(gpu)) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    auto held = atlas();
    if (!held.ok()) return held.error();
    const HostPicture& sheet = **held;
    const double t = start.time_s;
    const Size src{std::max(source.size.width, 1u), std::max(source.size.height, 1u)};
    const Size out{std::max(output.size.width, 1u), std::max(output.size.height, 1u)};
    const Grid g = grid(params, out, src);
    const Size cells{static_cast<uint32_t>(std::min(g.cols, 8192.0)), static_cast<uint32_t>(std::min(g.rows, 8192.0))};

    Blocks b;
    b.cells = shared::contour_cell_params(src, cells.width, cells.height);
    const double radius = smoothing(params);
    for (size_t i = 0; i < 4; ++i) {
      b.blurs[i].grid = {static_cast<double>(cells.width), static_cast<double>(cells.height), radius,
                         static_cast<double>(i % 2)};
      b.blurs[i].sourceIsCells = i == 0 ? 1 : 0;
    }
    b.map = pack_map_params(params, out, clock.doc_loop_on, clock.doc_loop_s, sheet.num("cols", 1),
                            sheet.num("rows", 1), src, t);
    b.map.flags.z = start.moves.head.z;
    b.moves = start.moves;
    const Instances n = instances(params, out);
    const auto number_or_zero = [&](params::Key k) {
      const double v = js::number(params.at(k));
      return std::isfinite(v) ? v : 0.0;
    };
    const double ticks = number_or_zero(key("ticks"));
    const double glow = number_or_zero(key("glow"));
    const double heroes = js::number(params.at(key("heroes")));
    const std::vector<Draw> list = draw_list(ticks, glow, heroes, b.map.bg.w, n.marks, n.ticks);
    return draw(gpu, programs_, targets_, frame, inputs(source, sheet), output, cells, list, b);
  }

 private:
  Programs programs_;
  Targets targets_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<ContourMap>(gpu); }

}  // namespace qv::fx::contour_map
