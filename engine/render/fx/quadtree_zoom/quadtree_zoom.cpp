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

namespace {

class QuadtreeZoom final : public FramedNode {
 public:
  explicit QuadtreeZoom(Gpu& gpu) : FramedNode(effect_id, key_names), program_(make_program(gpu)) {}

  Result<void> draw_frame(Gpu&, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    return draw_over_picture(program_, frame, source, clock, output,
                             frame_blocks(params, source.size, output.size, clock, start));
  }

 private:
  Effect program_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<QuadtreeZoom>(gpu); }

}  // namespace qv::fx::quadtree_zoom
