/*
 * Draws the bricks by packing each frame's parameters, moves and field into one set of blocks and
 * running a single program over the output.
 */
#include "render/fx/bricks/bricks.h"

#include "render/fx/bricks/params.h"
#include "render/fx/bricks/pass.h"
#include "render/node/frame.h"

namespace qv::fx::bricks {

namespace {

class Bricks final : public FramedNode {
 public:
  explicit Bricks(Gpu& gpu) : FramedNode(effect_id, key_names), program_(make_program(gpu)) {}

  Result<void> draw_frame(Gpu&, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    Blocks b;
    b.params = pack_params(params, output.size, source.size, clock.doc_loop_on, start.time_s, clock.doc_loop_s);
    // This must follow pack_params, whose result replaces the whole params block. The flag tells
    // the feature lookup whether the moves read edge features.
    b.params.size.w = start.moves.head.z > 0.5 ? 1 : 0;
    b.moves = start.moves;
    b.field = start.field;
    return draw(program_, frame, source, output, b);
  }

 private:
  Effect program_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Bricks>(gpu); }

}  // namespace qv::fx::bricks
