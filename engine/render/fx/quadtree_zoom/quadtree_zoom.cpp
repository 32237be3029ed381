#include "render/fx/quadtree_zoom/quadtree_zoom.h"

#include "render/fx/quadtree_zoom/params.h"
#include "render/fx/quadtree_zoom/pass.h"
#include "render/node/one_program_node.h"

namespace qv::fx::quadtree_zoom {

Blocks frame_blocks(const params::Params& params, Size, Size output, const StepClock& clock, const FrameStart& start) {
  Blocks b{pack_params(params, output, clock.doc_loop_on, start.time_s, clock.doc_loop_s), start.moves};
  b.params.common1.z = moves_need_edge(start);
  return b;
}

std::unique_ptr<Node> node(Gpu& gpu) {
  return std::make_unique<OneProgramNode<Blocks>>(effect_id, key_names, make_program(gpu), frame_blocks,
                                                  draw_over_picture<blocks::QuadtreeZoomParams>);
}

}  // namespace qv::fx::quadtree_zoom
