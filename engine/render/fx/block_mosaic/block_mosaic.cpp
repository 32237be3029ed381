#include "render/fx/block_mosaic/block_mosaic.h"

#include "render/fx/block_mosaic/params.h"
#include "render/fx/block_mosaic/pass.h"
#include "render/node/one_program_node.h"

namespace qv::fx::block_mosaic {

namespace {

Blocks blocks_of(const params::Params& params, const Target& source, const Target& output, const StepClock& clock,
                 const FrameStart& start) {
  Blocks b;
  b.params = pack_params(params, output.size, source.size, clock.doc_loop_on, start.time_s, clock.doc_loop_s);
  b.params.streak.w = start.moves.head.z > 0.5 ? 1 : 0;
  b.moves = start.moves;
  b.field = start.field;
  return b;
}

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) {
  return std::make_unique<OneProgramNode<Blocks>>(effect_id, key_names, make_program(gpu), blocks_of, draw);
}

}  // namespace qv::fx::block_mosaic
