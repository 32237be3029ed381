/*
 * Packs the uniform blocks of a frame and passes them to the shared draw, behind one node class
 * that comes in two forms. Both forms build the same programs and take the same path through
 * draw_frame; the table_ flag handed to draw is their sole difference, which lets one be compared
 * with the other. The node itself keeps nothing from frame to frame but its programs and that
 * flag.
 */
#include "render/fx/quadtree_zoom/quadtree_zoom.h"

#include <memory>
#include <utility>

#include "render/fx/quadtree_zoom/params.h"
#include "render/fx/quadtree_zoom/pass.h"

namespace qv::fx::quadtree_zoom {

Blocks frame_blocks(const params::Params& params, Size, Size output, const StepClock& clock, const FrameStart& start) {
  Blocks b{pack_params(params, output, clock.doc_loop_on, start.time_s, clock.doc_loop_s), start.moves};
  // pack_params is given no moves, so the edge flag has to be set after it, from the frame's
  // start; the features read takes it as on above 0.5.
  b.params.common1.z = moves_need_edge(start);
  return b;
}

namespace {

class QuadtreeZoom final : public FramedNode {
 public:
  // `table` false: every pixel works its boxes out in place.
  QuadtreeZoom(shared::TablePrograms programs, bool table)
      : FramedNode(effect_id, key_names), programs_(std::move(programs)), table_(table) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    return draw(gpu, programs_, frame, source, clock, output, frame_blocks(params, source.size, output.size, clock, start),
                table_);
  }

 private:
  shared::TablePrograms programs_;
  bool table_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<QuadtreeZoom>(make_programs(gpu), true); }

std::unique_ptr<Node> node_in_place(Gpu& gpu) { return std::make_unique<QuadtreeZoom>(make_programs(gpu), false); }

}  // namespace qv::fx::quadtree_zoom
