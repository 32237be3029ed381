#include "render/fx/voronoi/voronoi.h"

#include "render/fx/voronoi/params.h"
#include "render/fx/voronoi/pass.h"
#include "render/node/one_program_node.h"

namespace qv::fx::voronoi {

namespace {

Blocks blocks_of(const params::Params& params, const Target&, const Target& output, const StepClock& clock,
                 const FrameStart& start) {
  Blocks b;
  b.params = pack_params(params, output.size, clock.doc_loop_on, start.time_s, clock.doc_loop_s);
  b.params.needsEdge = moves_need_edge(start);
  b.moves = start.moves;
  return b;
}

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) {
  return std::make_unique<OneProgramNode<Blocks>>(effect_id, key_names, make_program(gpu), blocks_of, draw);
}

}  // namespace qv::fx::voronoi
