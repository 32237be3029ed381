/*
 * Turns the frame's parameters, clock and start values into one set of blocks and draws it by one
 * of two paths: the full-frame programs at rest, or the forward part once cells move. pack_params
 * makes the first choice, and active moves can raise it to forward but not lower it. The forward
 * part is made on the first moving frame, then kept and told when a resting frame comes.
 */
#include "render/fx/pattern/pattern.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "render/fx/pattern/params.h"
#include "render/fx/pattern/pass.h"
#include "render/node/frame.h"
#include "render/shared/cells/cell_batches.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::pattern {

namespace {

class Pattern final : public FramedNode {
 public:
  Pattern(Gpu& gpu, uint64_t batch_limit_bytes, bool table = true)
      : FramedNode(effect_id, key_names), rest_(make_rest(gpu)), batch_limit_bytes_(batch_limit_bytes) {
    rest_.table_on = table;
  }

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    const double t = start.time_s;
    const motion::LoopClock& loop = start.loop;

    Blocks b;
    b.params = pack_params(params, output.size, loop);
    b.params.needsEdge = start.moves.head.z;
    // Has to follow pack_params, which assigns the whole params block and would otherwise
    // overwrite the flag.
    if (start.moves.head.x > 0.5 && start.moves.head.y > 0.001) b.params.forward = 1;
    b.displace = motion::displacement_block(params, clock.doc_loop_on, t, clock.doc_loop_s);
    b.field = start.field;
    b.moves = start.moves;

    if (b.params.forward < 0.5) {
      if (forward_) forward_->rest();
      return draw_rest(gpu, rest_, frame, source, output, b);
    }
    if (!forward_) forward_.emplace(batch_limit_bytes_);
    return forward_->draw(gpu, frame, source, output, b);
  }

 private:
  RestPrograms rest_;
  uint64_t batch_limit_bytes_;
  std::optional<Forward> forward_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Pattern>(gpu, shared::CellBatches::max_buffer_bytes); }

std::unique_ptr<Node> node_with_batch_limit(Gpu& gpu, uint64_t batch_limit_bytes) {
  // Raises a limit of 0, say, to one record, so that a batch can hold something.
  return std::make_unique<Pattern>(gpu, std::max<uint64_t>(batch_limit_bytes, cell_bytes));
}

std::unique_ptr<Node> node_in_place(Gpu& gpu) {
  return std::make_unique<Pattern>(gpu, shared::CellBatches::max_buffer_bytes, false);
}

}  // namespace qv::fx::pattern
