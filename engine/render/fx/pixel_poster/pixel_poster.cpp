#include "render/fx/pixel_poster/pixel_poster.h"

#include "render/fx/pixel_poster/params.h"
#include "render/fx/pixel_poster/pass.h"
#include "render/node/frame.h"

namespace qv::fx::pixel_poster {

namespace {

class PixelPoster final : public FramedNode {
 public:
  explicit PixelPoster(Gpu& gpu) : FramedNode(effect_id, key_names), programs_(make_programs(gpu)) {}

  Result<void> draw_frame(Gpu&, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    Blocks b;
    b.params = pack_params(params, output.size, clock.doc_loop_on, start.time_s, clock.doc_loop_s);
    b.params.cust.w = start.moves.head.z > 0.5 ? 1 : 0;
    b.moves = start.moves;
    b.field = start.field;
    return draw(programs_, frame, source, output, b);
  }

 private:
  Programs programs_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<PixelPoster>(gpu); }

}  // namespace qv::fx::pixel_poster
