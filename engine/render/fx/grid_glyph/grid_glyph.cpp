#include "render/fx/grid_glyph/grid_glyph.h"

#include <cmath>

#include "render/fx/grid_glyph/params.h"
#include "render/fx/grid_glyph/pass.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::grid_glyph {

namespace {

class GridGlyph final : public Node {
 public:
  explicit GridGlyph(Gpu& gpu) : programs_(make_programs(gpu)) {}

  std::string_view id() const override { return effect_id; }

  std::optional<params::KeyList> keys() const override { return params::KeyList(key_names); }

  Result<void> apply_typed(Gpu&, Frame& frame, const Target& source, const Target& output, double time_s,
                           const params::Params& params, const StepClock& clock) override {
    auto moves = motion::moves_block(params, clock, effect_id);
    if (!moves.ok()) return moves.error();
    const double t = std::isfinite(time_s) ? time_s : 0;
    Blocks b;
    b.gg = pack(params, output.size, t, moves->head.z);
    b.moves = *moves;
    b.field = motion::field_motion_block(params, clock.doc_loop_on, t, clock.doc_loop_s);
    return draw(programs_, frame, source, output, b);
  }

 private:
  Programs programs_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<GridGlyph>(gpu); }

}  // namespace qv::fx::grid_glyph
