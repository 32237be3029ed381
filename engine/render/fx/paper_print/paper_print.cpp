#include "render/fx/paper_print/paper_print.h"

#include <cmath>

#include "render/fx/paper_print/params.h"
#include "render/fx/paper_print/pass.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::paper_print {

namespace {

class PaperPrint final : public Node {
 public:
  explicit PaperPrint(Gpu& gpu) : programs_(gpu) {}

  std::string_view id() const override { return effect_id; }

  std::optional<params::KeyList> keys() const override { return params::KeyList(key_names); }

  Result<void> apply_typed(Gpu& gpu, Frame& frame, const Target& source, const Target& output, double time_s,
                           const params::Params& params, const StepClock& clock) override {
    auto moves = motion::moves_block(params, clock, effect_id);
    if (!moves.ok()) return moves.error();
    const double t = std::isfinite(time_s) ? time_s : 0;
    const motion::LoopClock loop = motion::loop_clock(params, clock.doc_loop_on, t, clock.doc_loop_s);
    blocks::PaperPrintParams p = pack_params(params, output.size, loop);
    p.flags.x = moves->head.z;
    const blocks::FieldParams field = motion::field_motion_block(params, clock.doc_loop_on, t, clock.doc_loop_s);
    if (source.size.width == output.size.width && source.size.height == output.size.height)
      return draw(programs_.scale1(), frame, source, output, scale1_block(p), *moves, field);
    return draw(programs_.canvas(gpu), frame, source, output, p, *moves, field);
  }

 private:
  Programs programs_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<PaperPrint>(gpu); }

}  // namespace qv::fx::paper_print
