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

class ContourType final : public shared::ContourAtlasNode {
 public:
  explicit ContourType(Gpu& gpu)
      : ContourAtlasNode(gpu, effect_id, key_names, key("fontFamily")), programs_(make_programs(gpu)) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    auto held = atlas();
    if (!held.ok()) return held.error();
    const HostPicture& sheet = **held;
    const double t = start.time_s;
    const Grid grid = grid_of(params, output.size, source.size);
    FrameBlocks b;
    b.blocks = pack(params, output.size, source.size, grid, sheet.num("cols", 1), sheet.num("rows", 1),
                    clock.doc_loop_on, t, clock.doc_loop_s);
    b.field = start.field;
    b.moves = start.moves;
    return draw(gpu, programs_, targets_, frame, inputs(source, sheet), output, Size{grid.cols, grid.rows}, b);
  }

 private:
  Programs programs_;
  Targets targets_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<ContourType>(gpu); }

}  // namespace qv::fx::contour_type
