/*
 * Wraps the effect's passes as a node: each frame it packs the step's parameters and motion blocks
 * into one `Blocks` and lets `Passes`, which it owns, record the work.
 */
#include "render/fx/rain_reveal/rain_reveal.h"

#include "render/fx/rain_reveal/params.h"
#include "render/fx/rain_reveal/pass.h"
#include "render/node/frame.h"
#include "render/shared/motion/field_live.h"

namespace qv::fx::rain_reveal {

namespace {

class RainReveal final : public FramedNode {
 public:
  explicit RainReveal(Gpu& gpu) : FramedNode(effect_id, key_names), passes_(gpu) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    Blocks b;
    b.params = pack_rain_params(params, output.size, start.loop);
    b.field = start.field;
    b.moves = start.moves;
    b.field_live = outline::has_field_motion(params);
    // A null `clock.picture` makes the plate read the source. The drops rise from `source` in
    // either case.
    const Target& plate = clock.picture ? *clock.picture : source;
    return passes_.draw(gpu, frame, source, plate, output, b);
  }

 private:
  Passes passes_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<RainReveal>(gpu); }

}  // namespace qv::fx::rain_reveal
