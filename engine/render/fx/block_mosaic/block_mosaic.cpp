#include "render/fx/block_mosaic/block_mosaic.h"

#include "render/fx/block_mosaic/params.h"
#include "render/fx/block_mosaic/pass.h"
#include "render/node/frame.h"

namespace qv::fx::block_mosaic {

namespace {

class BlockMosaic final : public FramedNode {
 public:
  explicit BlockMosaic(Gpu& gpu) : FramedNode(effect_id, key_names), program_(make_program(gpu)) {}

  Result<void> draw_frame(Gpu&, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    Blocks b;
    b.params = pack_params(params, output.size, source.size, clock.doc_loop_on, start.time_s, clock.doc_loop_s);
    b.params.streak.w = start.moves.head.z > 0.5 ? 1 : 0;
    b.moves = start.moves;
    b.field = start.field;
    return draw(program_, frame, source, output, b);
  }

 private:
  Effect program_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<BlockMosaic>(gpu); }

}  // namespace qv::fx::block_mosaic
