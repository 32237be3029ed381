#include "render/fx/kilim/kilim.h"

#include <cmath>

#include "render/fx/kilim/params.h"
#include "render/fx/kilim/pass.h"
#include "render/node/frame.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::kilim {

namespace {

class Kilim final : public FramedNode {
 public:
  explicit Kilim(Gpu& gpu) : FramedNode(effect_id, key_names), program_(make_program(gpu)) {}

  Result<void> draw_frame(Gpu&, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    const double t = start.time_s;
    Blocks b;
    b.params = pack_params(params, output.size, clock.doc_loop_on, t, clock.doc_loop_s);
    b.params.style.w = start.moves.head.z > 0.5 ? 1 : 0;
    b.moves = start.moves;
    b.field = start.field;
    return draw(program_, frame, source, output, b);
  }

 private:
  Effect program_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Kilim>(gpu); }

}  // namespace qv::fx::kilim
