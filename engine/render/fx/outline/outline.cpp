/*
 * Packs each frame's parameters into a cell grid and uniform blocks and passes them, with the
 * programs and targets the node holds between frames, to the outline passes.
 */
#include "render/fx/outline/outline.h"

#include "render/fx/outline/params.h"
#include "render/fx/outline/pass.h"
#include "render/node/frame.h"
#include "render/shared/motion/field_live.h"

namespace qv::fx::outline {

namespace {

class Outline final : public FramedNode {
 public:
  explicit Outline(Gpu& gpu) : FramedNode(effect_id, key_names), programs_(make_programs(gpu)) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    // A second lane is asked for only when the step has field motion; the same count goes to the
    // grid, the cell block and the draw block, which have to agree on it.
    const uint32_t lanes = qv::outline::has_field_motion(params) ? 2 : 1;
    const Grid grid = grid_of(params, source.size, output.size, lanes);
    Blocks b;
    b.probe = pack_probe(source.size);
    b.cells = pack_cells(params, source.size, grid.scale, lanes);
    b.params = pack_params(params, output.size, start.loop, grid.cols, grid.rows, lanes);
    b.params.needsEdge = start.moves.head.z > 0.5 ? 1 : 0;
    b.moves = start.moves;
    b.field = start.field;
    return draw(gpu, programs_, targets_, frame, source, output, grid, b);
  }

 private:
  Programs programs_;
  Targets targets_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Outline>(gpu); }

}  // namespace qv::fx::outline
