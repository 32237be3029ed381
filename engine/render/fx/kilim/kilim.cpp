#include "render/fx/kilim/kilim.h"

#include "render/fx/kilim/params.h"
#include "render/fx/kilim/pass.h"
#include "render/node/one_program_node.h"

namespace qv::fx::kilim {

Blocks frame_blocks(const params::Params& params, Size, Size output, const StepClock& clock, const FrameStart& start) {
  Blocks b{pack_params(params, output, clock.doc_loop_on, start.time_s, clock.doc_loop_s), start.moves,
           start.field};
  b.params.style.w = moves_need_edge(start);
  return b;
}

std::unique_ptr<Node> node(Gpu& gpu) {
  return std::make_unique<OneProgramNode<Blocks>>(effect_id, key_names, make_program(gpu), frame_blocks,
                                                  without_clock<draw_moving<Blocks>>);
}

}  // namespace qv::fx::kilim
