/*
 * Joins the planner to the recorded passes: each frame's parameters, loop clock, sizes, sound head
 * and storage binding limit become a fresh SortPlan, which Passes then records. Between frames
 * only passes_ is kept, so nothing about time carries over here.
 */
#include "render/fx/pixel_sort/pixel_sort.h"

#include "render/fx/pixel_sort/params.h"
#include "render/fx/pixel_sort/pass.h"
#include "render/node/frame.h"

namespace qv::fx::pixel_sort {

namespace {

class PixelSort final : public FramedNode {
 public:
  explicit PixelSort(Gpu& gpu) : FramedNode(effect_id, key_names), passes_(gpu) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    const SortPlan plan =
        plan_sort(params, start.loop, source.size, output.size, start.moves.head.z, storage_binding_limit(gpu));
    return passes_.draw(gpu, frame, source, output, plan, start.moves);
  }

 private:
  Passes passes_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<PixelSort>(gpu); }

}  // namespace qv::fx::pixel_sort
