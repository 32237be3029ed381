/*
 * Joins the lamps' GPU passes and the CPU hearing into one node. For a frame it resolves the look,
 * readies the passes, steps the hearing to the clip time and hands the gains to the draw. Both
 * halves keep state between frames, so reset() and start_fresh() clear them together.
 */
#include "render/fx/light_play/light_play.h"

#include <cmath>

#include "render/fx/light_play/hearing.h"
#include "render/fx/light_play/params.h"
#include "render/fx/light_play/pass.h"
#include "render/node/frame.h"
#include "render/pipeline/pipeline.h"

namespace qv::fx::light_play {

namespace {

class LightPlay final : public Node {
 public:
  explicit LightPlay(Gpu& gpu) : passes_(gpu) {}

  std::string_view id() const override { return effect_id; }
  std::optional<params::KeyList> keys() const override { return params::KeyList(key_names); }
  bool stateful() const override { return true; }
  bool reads_sound() const override { return true; }

  void reset() override {
    passes_.forget_read();
    hearing_.reset();
  }
  void start_fresh(Gpu& gpu) override {
    passes_.start_fresh(gpu);
    hearing_.reset();
  }
  // Going back starts over, and so does a gap above 0.5 s; exactly 0.5 s still continues.
  bool starts_over(double now, double before, bool) const override { return now < before || now - before > 0.5; }

  Result<void> apply_typed(Gpu& gpu, Frame& frame, const Target& source, const Target& output, double time_s,
                           const params::Params& params, const StepClock& clock) override {
    auto start = start_frame(params, clock, effect_id, time_s);
    if (!start.ok()) return start.error();
    const LightLook look = light_look(params);
    const bool post = std::isfinite(start->moves.head.x) && std::isfinite(start->moves.head.y) &&
                      start->moves.head.x > 0.5 && start->moves.head.y > 0.001;
    // Comes before the hearing's step: a frame that is not ready notes the miss, returns success
    // and leaves the hearing at its last time.
    if (!passes_.ready(gpu, look, post, start->moves, start->field)) {
      if (PipelineWait* wait = PipelineWait::current()) wait->note_missed();
      return {};
    }
    const double t = std::isfinite(time_s) ? time_s : 0;
    const RankGains gains = hearing_.step(t, clock.sound ? &*clock.sound : nullptr, look);
    return passes_.draw(gpu, frame, source, output, t, look, gains, start->moves);
  }

 private:
  Passes passes_;
  Hearing hearing_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<LightPlay>(gpu); }

}  // namespace qv::fx::light_play
