#include "render/fx/wave/wave.h"

#include <cmath>

#include "render/fx/wave/params.h"
#include "render/fx/wave/pass.h"
#include "render/node/frame.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::wave {

namespace {

class Wave final : public FramedNode {
 public:
  explicit Wave(Gpu& gpu) : FramedNode(effect_id, key_names), program_(make_program(gpu)) {}

  Result<void> draw_frame(Gpu&, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    const motion::LoopClock& loop = start.loop;
    Blocks b;
    b.params = pack_params(params, output.size, loop);
    b.params.needsEdge = start.moves.head.z;
    b.moves = start.moves;
    b.field = start.field;
    return draw(program_, frame, source, output, b);
  }

 private:
  Effect program_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Wave>(gpu); }

}  // namespace qv::fx::wave
