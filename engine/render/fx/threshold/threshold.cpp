#include "render/fx/threshold/threshold.h"

#include <cmath>

#include "render/fx/threshold/params.h"
#include "render/fx/threshold/pass.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::threshold {

namespace {

class Threshold final : public Node {
 public:
  explicit Threshold(Gpu& gpu) : program_(make_program(gpu)) {}

  std::string_view id() const override { return effect_id; }

  std::optional<params::KeyList> keys() const override { return params::KeyList(key_names); }

  Result<void> apply_typed(Gpu& gpu, Frame& frame, const Target& source, const Target& output, double time_s,
                           const params::Params& params, const StepClock& clock) override {
    const double t = std::isfinite(time_s) ? time_s : 0;
    auto moves = motion::moves_block(params, clock, effect_id);
    if (!moves.ok()) return moves.error();
    Blocks b;
    b.params = threshold_params(params, clock.doc_loop_on, t, clock.doc_loop_s, source.size, moves->head.z);
    b.moves = *moves;
    b.field = motion::field_motion_block(params, clock.doc_loop_on, t, clock.doc_loop_s);
    b.grain = grain_.prepare(gpu, b.params, output.size);
    return draw(program_, frame, source, output, b, grain_.buffer());
  }

 private:
  Effect program_;
  KeptGrain grain_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Threshold>(gpu); }

}  // namespace qv::fx::threshold
