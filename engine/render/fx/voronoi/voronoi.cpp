/*
 * Supplies the node that runs the two voronoi passes and the function that packs a frame's values
 * into their blocks. The node builds both programs once, then for each frame packs the blocks and
 * hands them to the pass code together with its cells table, which it keeps so that later frames
 * can reuse the buffer and target.
 */
#include "render/fx/voronoi/voronoi.h"

#include "render/fx/voronoi/params.h"
#include "render/fx/voronoi/pass.h"
#include "render/node/one_program_node.h"

namespace qv::fx::voronoi {

Blocks frame_blocks(const params::Params& params, Size, Size output, const StepClock& clock, const FrameStart& start) {
  Blocks b;
  b.params = pack_params(params, output, clock.doc_loop_on, start.time_s, clock.doc_loop_s);
  // Set after the packing, which replaces the whole params block.
  b.params.needsEdge = moves_need_edge(start);
  b.moves = start.moves;
  return b;
}

namespace {

class Voronoi final : public FramedNode {
 public:
  explicit Voronoi(Gpu& gpu)
      : FramedNode(effect_id, key_names), program_(make_program(gpu)), cells_(make_cells_program(gpu)) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    return draw(gpu, program_, cells_, table_, frame, source, output,
                frame_blocks(params, source.size, output.size, clock, start));
  }

 private:
  Effect program_, cells_;
  CellTable table_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Voronoi>(gpu); }

}  // namespace qv::fx::voronoi
