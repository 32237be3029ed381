/*
 * Joins parameter packing, the frame's moves and field, and the two programs into one node that
 * draws a single pass.
 */
#include "render/fx/pixel_poster/pixel_poster.h"

#include "render/fx/pixel_poster/params.h"
#include "render/fx/pixel_poster/pass.h"
#include "render/node/one_program_node.h"

namespace qv::fx::pixel_poster {

Blocks frame_blocks(const params::Params& params, Size, Size output, const StepClock& clock, const FrameStart& start) {
  Blocks b{pack_params(params, output, clock.doc_loop_on, start.time_s, clock.doc_loop_s), start.moves,
           start.field};
  // Filled here because pack_params leaves it 0; it depends on the frame's moves, not the
  // parameters.
  b.params.cust.w = moves_need_edge(start);
  return b;
}

std::unique_ptr<Node> node(Gpu& gpu) {
  return std::make_unique<OneProgramNode<Blocks, Programs>>(effect_id, key_names, make_programs(gpu), frame_blocks,
                                                            without_clock<draw>);
}

}  // namespace qv::fx::pixel_poster
