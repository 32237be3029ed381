/*
 * Packs each frame's settings into one parameter block and hands it, with the frame's moves and
 * field blocks, to the programs that draw it. Both constructors build the same node and differ
 * only in the block table flag given to those programs.
 */
#include "render/fx/paper_print/paper_print.h"

#include <cmath>

#include "render/fx/paper_print/params.h"
#include "render/fx/paper_print/pass.h"
#include "render/node/frame.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::paper_print {

namespace {

class PaperPrint final : public FramedNode {
 public:
  PaperPrint(Gpu& gpu, bool block_table) : FramedNode(effect_id, key_names), programs_(gpu, block_table) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock&, const FrameStart& start) override {
    const motion::LoopClock& loop = start.loop;
    blocks::PaperPrintParams p = pack_params(params, output.size, loop);
    // Packing gets no moves, so this flag is copied in afterwards; without it the block would miss
    // the moves' request for edge strength.
    p.flags.x = start.moves.head.z;
    const blocks::FieldParams field = start.field;
    const bool same_size = source.size.width == output.size.width && source.size.height == output.size.height;
    return programs_.draw(gpu, same_size, frame, source, output, p, start.moves, field);
  }

 private:
  Programs programs_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<PaperPrint>(gpu, true); }

std::unique_ptr<Node> node_in_place(Gpu& gpu) { return std::make_unique<PaperPrint>(gpu, false); }

}  // namespace qv::fx::paper_print
