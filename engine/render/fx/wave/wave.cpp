/*
 * Joins the wave effect's packing and program into a generic one-program node, which gets the
 * block builder and the shared moving draw as functions; the edge flag is filled in from the moves
 * here.
 */
#include "render/fx/wave/wave.h"

#include "render/fx/wave/params.h"
#include "render/fx/wave/pass.h"
#include "render/node/one_program_node.h"

namespace qv::fx::wave {

Blocks frame_blocks(const params::Params& params, Size, Size output, const StepClock&, const FrameStart& start) {
  Blocks b{pack_params(params, output, start.loop), start.moves, start.field};
  b.params.needsEdge = moves_need_edge(start);
  return b;
}

std::unique_ptr<Node> node(Gpu& gpu) {
  return std::make_unique<OneProgramNode<Blocks>>(effect_id, key_names, make_program(gpu), frame_blocks,
                                                  without_clock<draw_moving<Blocks>>);
}

}  // namespace qv::fx::wave
