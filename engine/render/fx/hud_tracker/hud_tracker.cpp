/*
 * Turns the parameters, the clock and the start of the frame into one uniform block and passes it
 * to the four passes, which are built once and kept for the node's life. The block's unit also
 * sizes the sampling grid, so both must come from the same value.
 */
#include "render/fx/hud_tracker/hud_tracker.h"

#include "render/fx/hud_tracker/params.h"
#include "render/fx/hud_tracker/pass.h"
#include "render/js/js.h"
#include "render/node/frame.h"

namespace qv::fx::hud_tracker {

namespace {

class HudTracker final : public FramedNode {
 public:
  explicit HudTracker(Gpu& gpu) : FramedNode(effect_id, key_names), passes_(make_passes(gpu)) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    const double unit = js::pixel_scale(params);
    const blocks::HudParams block =
        pack_hud_params(params, start.loop, output.size, unit, start.moves.head.z > 0.5);
    // The clock's picture is shown just when its size equals the output's; otherwise the source
    // shows through.
    const Target& picture = clock.picture && clock.picture->size == output.size ? *clock.picture : source;
    return draw(gpu, passes_, frame, source, picture, output, grid_size(source.size, output.size, unit), block,
                start.moves);
  }

 private:
  Passes passes_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<HudTracker>(gpu); }

}  // namespace qv::fx::hud_tracker
