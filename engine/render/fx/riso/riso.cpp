#include "render/fx/riso/riso.h"

#include <cmath>
#include <optional>

#include "render/defaults/defaults.h"
#include "render/fx/riso/params.h"
#include "render/fx/riso/pass.h"
#include "render/node/frame.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::riso {

namespace {

class Riso final : public FramedNode {
 public:
  explicit Riso(Gpu& gpu)
      : FramedNode(effect_id, key_names),
        table_(make_display_table(gpu)),
        cells_{make_cells_program(gpu, 1), make_cells_program(gpu, 2)},
        composite_(make_composite_program(gpu, false)),
        defaults_(qv::defaults(effect_id).value_or(nlohmann::json::object())) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    const motion::LoopClock& loop = start.loop;
    FramePlan plan = plan_frame(params, defaults_, source.size, output.size, loop, start.moves.head.z);

    static constexpr std::string_view names[2] = {"cells1", "cells2"};
    for (int i = 0; i < 2; ++i) {
      ensure_cells(gpu, maps_[i], cell_count(plan.grids[i].columns), cell_count(plan.grids[i].rows), names[i]);
      plan.cells[i].counts = {static_cast<double>(maps_[i]->size.width), static_cast<double>(maps_[i]->size.height)};
    }
    Motion m;
    m.moves = start.moves;
    m.field = start.field;
    if (!plan.stipple) {
      for (int i = 0; i < 2; ++i) QV_TRY(draw_cells(cells_[i], frame, source, *maps_[i], plan.cells[i], m, table_.get()));
    }
    Effect* program = &composite_;
    if (!(source.size == output.size)) {
      if (!canvas_) canvas_.emplace(make_composite_program(gpu, true));
      program = &*canvas_;
    }
    return draw_composite(*program, frame, source, output, *maps_[0], *maps_[1], plan.params, m, table_.get());
  }

 private:
  wgpu::Buffer table_;
  Effect cells_[2];
  Effect composite_;
  std::optional<Effect> canvas_;
  nlohmann::json defaults_;
  std::optional<Target> maps_[2];
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Riso>(gpu); }

}  // namespace qv::fx::riso
