#include "render/fx/stardust/stardust.h"

#include <optional>

#include "render/fx/stardust/params.h"
#include "render/fx/stardust/pass.h"
#include "render/node/one_program_node.h"

namespace qv::fx::stardust {

namespace {

class Stardust final : public FramedNode {
 public:
  explicit Stardust(Gpu& gpu) : FramedNode(effect_id, key_names), program_(make_program(gpu)) {}

  Result<void> draw_frame(Gpu&, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    const bool same = source.size.width == output.size.width && source.size.height == output.size.height;
    Blocks b{pack_params(params, output.size, same ? std::nullopt : std::optional<Size>(source.size),
                         phase_of(params, start.loop.progress), start.loop.loop),
             start.moves};
    return draw_over_picture(program_, frame, source, clock, output, b);
  }

 private:
  Effect program_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Stardust>(gpu); }

}  // namespace qv::fx::stardust
