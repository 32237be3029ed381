#include "render/fx/voronoi/voronoi.h"

#include "render/fx/voronoi/params.h"
#include "render/fx/voronoi/pass.h"
#include "render/node/frame.h"

namespace qv::fx::voronoi {

namespace {

class Voronoi final : public FramedNode {
 public:
  explicit Voronoi(Gpu& gpu) : FramedNode(effect_id, key_names), program_(make_program(gpu)) {}

  Result<void> draw_frame(Gpu&, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    Blocks b;
    b.params = pack_params(params, output.size, clock.doc_loop_on, start.time_s, clock.doc_loop_s);
    b.params.needsEdge = start.moves.head.z > 0.5 ? 1 : 0;
    b.moves = start.moves;
    return draw(program_, frame, source, output, b);
  }

 private:
  Effect program_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Voronoi>(gpu); }

}  // namespace qv::fx::voronoi
