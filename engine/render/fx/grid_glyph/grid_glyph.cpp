/*
 * Builds the effect's node from its programs, a packer for the frame's uniform blocks and the
 * shared draw function, in two forms that differ only in the programs' `table_on` flag.
 */
#include "render/fx/grid_glyph/grid_glyph.h"

#include <cmath>
#include <utility>

#include "render/fx/grid_glyph/params.h"
#include "render/fx/grid_glyph/pass.h"
#include "render/node/one_program_node.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::grid_glyph {

// The moves' head.z goes into the packed parameters as well as travelling in the moves block
// itself.
Blocks frame_blocks(const params::Params& params, Size, Size output, const StepClock&, const FrameStart& start) {
  return {pack(params, output, start.time_s, start.moves.head.z), start.moves, start.field};
}

std::unique_ptr<Node> node(Gpu& gpu) {
  return std::make_unique<OneProgramNode<Blocks, Programs>>(effect_id, key_names, make_programs(gpu), frame_blocks,
                                                            without_clock<draw>);
}

std::unique_ptr<Node> node_in_place(Gpu& gpu) {
  Programs programs = make_programs(gpu);
  // The flag has to be set before the programs are moved into the node.
  programs.table_on = false;
  return std::make_unique<OneProgramNode<Blocks, Programs>>(effect_id, key_names, std::move(programs), frame_blocks,
                                                            without_clock<draw>);
}

}  // namespace qv::fx::grid_glyph
