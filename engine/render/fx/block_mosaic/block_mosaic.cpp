#include "render/fx/block_mosaic/block_mosaic.h"

#include "render/fx/block_mosaic/params.h"
#include "render/fx/block_mosaic/pass.h"
#include "render/node/frame.h"

namespace qv::fx::block_mosaic {

namespace {

class BlockMosaic final : public FramedNode {
 public:
  BlockMosaic(Gpu& gpu, bool table) : FramedNode(effect_id, key_names), programs_(make_programs(gpu)) {
    programs_.table_on = table;
  }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    return draw(gpu, programs_, frame, source, output, frame_blocks(params, source.size, output.size, clock, start));
  }

 private:
  Programs programs_;
};

}  // namespace

Blocks frame_blocks(const params::Params& params, Size source, Size output, const StepClock& clock,
                    const FrameStart& start) {
  Blocks b{pack_params(params, output, source, clock.doc_loop_on, start.time_s, clock.doc_loop_s),
           start.moves, start.field};
  b.params.streak.w = moves_need_edge(start);
  return b;
}

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<BlockMosaic>(gpu, true); }

std::unique_ptr<Node> node_in_place(Gpu& gpu) { return std::make_unique<BlockMosaic>(gpu, false); }

}  // namespace qv::fx::block_mosaic
