#include "render/fx/holo/holo.h"

#include "render/fx/holo/params.h"
#include "render/fx/holo/pass.h"
#include "render/node/frame.h"

namespace qv::fx::holo {

namespace {

class Holo final : public FramedNode {
 public:
  explicit Holo(Gpu& gpu, const ProgramEdit& motes_edit = {}, const ProgramEdit& seeds_edit = {},
                bool scene_only = false, const ProgramEdit& row_edit = {}, const ProgramEdit& composite_edit = {})
      : FramedNode(effect_id, key_names),
        passes_(gpu, motes_edit, seeds_edit, scene_only, row_edit, composite_edit) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    return passes_.draw(gpu, frame, source, output,
                        frame_blocks(params, source.size, output.size, clock, start.time_s, start.moves));
  }

 private:
  Passes passes_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Holo>(gpu); }

std::unique_ptr<Node> scene_node(Gpu& gpu, const ProgramEdit& motes_edit, const ProgramEdit& seeds_edit,
                                 const ProgramEdit& row_edit) {
  return std::make_unique<Holo>(gpu, motes_edit, seeds_edit, true, row_edit);
}

std::unique_ptr<Node> motes_node(Gpu& gpu, const ProgramEdit& motes_edit) {
  return std::make_unique<Holo>(gpu, motes_edit);
}

std::unique_ptr<Node> composite_node(Gpu& gpu, const ProgramEdit& composite_edit) {
  return std::make_unique<Holo>(gpu, ProgramEdit{}, ProgramEdit{}, false, ProgramEdit{}, composite_edit);
}

}  // namespace qv::fx::holo
