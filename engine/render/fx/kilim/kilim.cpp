/*
 * Adds a frame's moves and field blocks to the packed settings, and gives that function to a table
 * node; the two constructors differ only in the last argument.
 */
#include "render/fx/kilim/kilim.h"

#include "render/fx/kilim/params.h"
#include "render/fx/kilim/pass.h"

namespace qv::fx::kilim {

Blocks frame_blocks(const params::Params& params, Size, Size output, const StepClock& clock, const FrameStart& start) {
  Blocks b{pack_params(params, output, clock.doc_loop_on, start.time_s, clock.doc_loop_s), start.moves,
           start.field};
  // pack_params leaves style.w at 0 because the answer depends on the frame's start, so it must be
  // filled in after packing.
  b.params.style.w = moves_need_edge(start);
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

}  // namespace qv::fx::kilim
