/*
 * Turns a step's parameters and clock into the uniform blocks of one frame, and builds the nodes
 * that draw with them. Both constructors pass the same programs and the same frame_blocks; only
 * the last flag, table or in place, differs.
 */
#include "render/fx/block_mosaic/block_mosaic.h"

#include "render/fx/block_mosaic/params.h"
#include "render/fx/block_mosaic/pass.h"

namespace qv::fx::block_mosaic {

Blocks frame_blocks(const params::Params& params, Size source, Size output, const StepClock& clock,
                    const FrameStart& start) {
  Blocks b{pack_params(params, output, source, clock.doc_loop_on, start.time_s, clock.doc_loop_s),
           start.moves, start.field};
  // The CPU model reads edge features only when this lane is above 0.5.
  b.params.streak.w = moves_need_edge(start);
  return b;
}

std::unique_ptr<Node> node(Gpu& gpu) {
  return std::make_unique<shared::TableNode<Blocks>>(effect_id, key_names, make_programs(gpu), frame_blocks, cell_side,
                                                     true);
}

std::unique_ptr<Node> node_in_place(Gpu& gpu) {
  return std::make_unique<shared::TableNode<Blocks>>(effect_id, key_names, make_programs(gpu), frame_blocks, cell_side,
                                                     false);
}

}  // namespace qv::fx::block_mosaic
