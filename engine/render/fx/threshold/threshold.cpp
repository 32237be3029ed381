/*
 * Joins the parameter reader, the kept grain and the pass into one node. For each frame it packs
 * the parameters, copies the moves and field blocks, prepares the grain and records the draw.
 */
#include "render/fx/threshold/threshold.h"

#include "render/fx/threshold/params.h"
#include "render/fx/threshold/pass.h"
#include "render/node/frame.h"

namespace qv::fx::threshold {

namespace {

class Threshold final : public FramedNode {
 public:
  explicit Threshold(Gpu& gpu) : FramedNode(effect_id, key_names), program_(make_program(gpu)) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& f) override {
    Blocks b;
    b.params = threshold_params(params, clock.doc_loop_on, f.time_s, clock.doc_loop_s, source.size, f.moves.head.z);
    b.moves = f.moves;
    b.field = f.field;
    // Reads the dither and pixel scale packed above, and must come before buffer() below, since it
    // may replace the buffer.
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
