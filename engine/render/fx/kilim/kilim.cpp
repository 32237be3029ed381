#include "render/fx/kilim/kilim.h"

#include "render/fx/kilim/params.h"
#include "render/fx/kilim/pass.h"
#include "render/node/frame.h"

namespace qv::fx::kilim {

namespace {

class Kilim final : public FramedNode {
 public:
  Kilim(Gpu& gpu, bool table) : FramedNode(effect_id, key_names), programs_(make_programs(gpu)) {
    programs_.table_on = table;
  }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    return draw(gpu, programs_, frame, source, output, frame_blocks(params, source.size, output.size, clock, start));
  }

 private:
  Programs programs_;
};

}  // namespace

Blocks frame_blocks(const params::Params& params, Size, Size output, const StepClock& clock, const FrameStart& start) {
  Blocks b{pack_params(params, output, clock.doc_loop_on, start.time_s, clock.doc_loop_s), start.moves,
           start.field};
  b.params.style.w = moves_need_edge(start);
  return b;
}

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Kilim>(gpu, true); }

std::unique_ptr<Node> node_in_place(Gpu& gpu) { return std::make_unique<Kilim>(gpu, false); }

}  // namespace qv::fx::kilim
