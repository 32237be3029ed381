/*
 * Adapts the effect to the node interface: each frame it packs the parameters with the frame's
 * loop clock, joins the moves and field blocks to them and hands all three to the programs, which
 * live as long as the node.
 */
#include "render/fx/stitch_poster/stitch_poster.h"

#include "render/fx/stitch_poster/params.h"
#include "render/fx/stitch_poster/pass.h"
#include "render/node/frame.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::stitch_poster {

namespace {

class StitchPoster final : public FramedNode {
 public:
  explicit StitchPoster(Gpu& gpu) : FramedNode(effect_id, key_names), programs_(gpu) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    // The grid is sized from the output and not from the source, so a smaller source still gives
    // the same number of stitches.
    const Blocks b{pack_stitch_params(params, output.size, start.loop, motion::moves_shift(params)), start.moves,
                   start.field};
    return programs_.draw(gpu, frame, source, output, b);
  }

 private:
  Programs programs_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<StitchPoster>(gpu); }

}  // namespace qv::fx::stitch_poster
