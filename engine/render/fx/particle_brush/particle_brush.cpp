/*
 * Joins the parameter, timing and drawing parts into one node that keeps its particles and trails
 * from frame to frame. Each draw resolves the brush, asks the clock for the steps due, prepares
 * the passes for that plan and runs them. The clock is finished only after a complete draw; a
 * missed pipeline makes it start over instead.
 */
#include "render/fx/particle_brush/particle_brush.h"

#include <algorithm>
#include <cmath>

#include "render/defaults/defaults.h"
#include "render/effect/effect.h"
#include "render/fx/particle_brush/params.h"
#include "render/fx/particle_brush/pass.h"
#include "render/fx/particle_brush/plan.h"
#include "render/node/frame.h"

namespace qv::fx::particle_brush {

namespace {

// The finite checks matter for infinity, which would pass both comparisons.
bool moves_live(const blocks::MovesParams& m) {
  return std::isfinite(m.head.x) && std::isfinite(m.head.y) && m.head.y > 0.001 && m.head.x > 0.5;
}

class ParticleBrush final : public FramedNode {
 public:
  explicit ParticleBrush(Gpu& gpu)
      : FramedNode(effect_id, key_names),
        passes_(gpu),
        defaults_(defaults(effect_id).value_or(nullptr)),
        storage_limit_(static_cast<double>(storage_binding_limit(gpu))) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    const Brush brush = resolve_brush(params, defaults_, storage_limit_);
    // resolve_brush leaves a whole number of at least 0, so the cast loses nothing.
    const auto count = static_cast<uint64_t>(brush.count);
    const FramePlan plan = clock_.start(start.time_s, count, source.size);
    passes_.make(gpu, plan, count, source.size);
    // A preview that leaves a program out draws nothing of the frame: the
    // next drawn frame starts over rather than from particles never seeded.
    PipelineWait* wait = PipelineWait::current();
    // An earlier node may already have missed; only a miss during this draw may restart the clock.
    const bool missed_before = wait && wait->missed();
    QV_TRY(passes_.draw(gpu, frame, source, output, plan, brush, start.moves, moves_live(start.moves)));
    if (wait && wait->missed() && !missed_before) {
      clock_.start_over();
      return {};
    }
    clock_.finish(start.time_s);
    return {};
  }

 private:
  Passes passes_;
  nlohmann::json defaults_;
  double storage_limit_;
  Clock clock_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<ParticleBrush>(gpu); }

}  // namespace qv::fx::particle_brush
