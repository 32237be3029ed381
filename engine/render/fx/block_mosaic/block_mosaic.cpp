#include "render/fx/block_mosaic/block_mosaic.h"

#include "render/fx/block_mosaic/params.h"
#include "render/fx/block_mosaic/pass.h"
#include "render/node/one_program_node.h"

namespace qv::fx::block_mosaic {

Blocks frame_blocks(const params::Params& params, Size source, Size output, const StepClock& clock,
                    const FrameStart& start) {
  Blocks b{pack_params(params, output, source, clock.doc_loop_on, start.time_s, clock.doc_loop_s),
           start.moves, start.field};
  b.params.streak.w = moves_need_edge(start);
  return b;
}

std::unique_ptr<Node> node(Gpu& gpu) {
  return std::make_unique<OneProgramNode<Blocks>>(effect_id, key_names, make_program(gpu), frame_blocks,
                                                  without_clock<draw_moving<Blocks>>);
}

}  // namespace qv::fx::block_mosaic
