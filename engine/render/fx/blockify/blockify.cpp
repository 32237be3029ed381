/*
 * Draws one blockify frame by packing the values into uniform blocks, choosing a program variant
 * from the sizes and pixel scale, and passing both to the programs. frame_blocks stands outside
 * the node class so that the pixel tests can build the same blocks the node draws with.
 */
#include "render/fx/blockify/blockify.h"

#include "render/fx/blockify/params.h"
#include "render/fx/blockify/pass.h"
#include "render/node/one_program_node.h"

namespace qv::fx::blockify {

Blocks frame_blocks(const params::Params& params, Size source, Size output, const StepClock& clock,
                    const FrameStart& start) {
  Blocks b{pack_params(params, output, source, clock.doc_loop_on, start.time_s, clock.doc_loop_s), start.moves,
           start.field};
  // Must follow the packing, which leaves hdr.y at 0; the flag depends on the frame's moves, which
  // pack_params does not receive.
  b.params.hdr.y = moves_need_edge(start);
  return b;
}

namespace {

class Blockify final : public FramedNode {
 public:
  explicit Blockify(Gpu& gpu) : FramedNode(effect_id, key_names), programs_(gpu) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    const Blocks b = frame_blocks(params, source.size, output.size, clock, start);
    return programs_.draw(gpu, frame, variant_for(source.size, output.size, b.params.hdr.z), source, output, b);
  }

 private:
  Programs programs_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Blockify>(gpu); }

}  // namespace qv::fx::blockify
