#include "render/fx/stardust/stardust.h"

#include <optional>

#include "render/fx/stardust/params.h"
#include "render/fx/stardust/pass.h"
#include "render/node/one_program_node.h"

namespace qv::fx::stardust {

Blocks frame_blocks(const params::Params& params, Size source, Size output, const StepClock&, const FrameStart& start) {
  const bool same = source.width == output.width && source.height == output.height;
  return {pack_params(params, output, same ? std::nullopt : std::optional<Size>(source),
                      phase_of(params, start.loop.progress), start.loop.loop),
          start.moves};
}

namespace {

class Stardust final : public FramedNode {
 public:
  explicit Stardust(Gpu& gpu) : FramedNode(effect_id, key_names), program_(make_program(gpu)) {}

  Result<void> draw_frame(Gpu&, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    return draw_over_picture(program_, frame, source, clock, output,
                             frame_blocks(params, source.size, output.size, clock, start));
  }

 private:
  Effect program_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Stardust>(gpu); }

}  // namespace qv::fx::stardust
