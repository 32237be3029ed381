#include "render/fx/kilim/kilim.h"

#include <cmath>

#include "render/fx/kilim/params.h"
#include "render/fx/kilim/pass.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::kilim {

namespace {

class Kilim final : public Node {
 public:
  explicit Kilim(Gpu& gpu) : program_(make_program(gpu)) {}

  std::string_view id() const override { return effect_id; }

  std::optional<params::KeyList> keys() const override { return params::KeyList(key_names); }

  Result<void> apply_typed(Gpu&, Frame& frame, const Target& source, const Target& output, double time_s,
                           const params::Params& params, const StepClock& clock) override {
    auto moves = motion::moves_block(params, clock, effect_id);
    if (!moves.ok()) return moves.error();
    const double t = std::isfinite(time_s) ? time_s : 0;
    Blocks b;
    b.params = pack_params(params, output.size, clock.doc_loop_on, t, clock.doc_loop_s);
    b.params.style.w = moves->head.z > 0.5 ? 1 : 0;
    b.moves = *moves;
    b.field = motion::field_motion_block(params, clock.doc_loop_on, t, clock.doc_loop_s);
    return draw(program_, frame, source, output, b);
  }

 private:
  Effect program_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Kilim>(gpu); }

}  // namespace qv::fx::kilim
