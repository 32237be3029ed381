/*
 * Draws one frame by packing the parameters with the frame's motion and field blocks, then
 * choosing between two styles. The square style needs the blocks alone; the needlepoint style also
 * needs a cell lattice size.
 */
#include "render/fx/cross_stitch/cross_stitch.h"

#include "render/fx/cross_stitch/params.h"
#include "render/fx/cross_stitch/pass.h"
#include "render/node/frame.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::cross_stitch {

namespace {

class CrossStitch final : public FramedNode {
 public:
  explicit CrossStitch(Gpu& gpu) : FramedNode(effect_id, key_names), programs_(gpu) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    Blocks b{pack_params(params, output.size, start.loop, source.size), start.moves, start.field};
    // This flag depends on the frame's moves rather than on the parameters, so it is filled in
    // after pack_params and before either draw reads the block.
    b.record.full.mask0.w = start.moves.head.z > 0.5 ? 1 : 0;
    if (!needlepoint(params)) return programs_.draw_square(gpu, frame, source, output, b);
    const Size lattice =
        needle_lattice(output.size, source.size, b.record.full.cell.x, motion::pixel_scale_of(params));
    return programs_.draw_needle(gpu, frame, source, output, b, params, lattice, start.moves.head.x >= 1);
  }

 private:
  Programs programs_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<CrossStitch>(gpu); }

}  // namespace qv::fx::cross_stitch
