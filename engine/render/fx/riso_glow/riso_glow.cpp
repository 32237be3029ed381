/*
 * Packs one frame's parameters into the uniform blocks and picks the rest or the forward path for
 * them. The rest programs live as long as the node, while the forward part is built on the first
 * moving frame and dropped on the next still one. Both paths get the same Blocks, so the choice
 * changes only which passes run.
 */
#include "render/fx/riso_glow/riso_glow.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "render/fx/riso_glow/params.h"
#include "render/fx/riso_glow/pass.h"
#include "render/node/frame.h"
#include "render/shared/cells/cell_batches.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::riso_glow {

namespace {

class RisoGlow final : public FramedNode {
 public:
  RisoGlow(Gpu& gpu, uint64_t batch_limit_bytes)
      : FramedNode(effect_id, key_names), rest_(gpu), batch_limit_bytes_(batch_limit_bytes) {}

  Result<void> draw_frame(Gpu& gpu, Frame& frame, const Target& source, const Target& output,
                          const params::Params& params, const StepClock& clock, const FrameStart& start) override {
    const double t = start.time_s;
    const motion::LoopClock& loop = start.loop;
    const double s = motion::pixel_scale_of(params);
    // A source of the output's size is read texel for pixel; otherwise an output pixel counts as 1
    // / s texels, so 2 at s = 0.5.
    const double texels = source.size == output.size ? 1.0 : 1.0 / s;

    Blocks b;
    b.params = pack_params(params, output.size, loop, texels);
    // Has to follow pack_params, whose result replaces the whole block.
    b.params.hdr.y = start.moves.head.z;
    b.displace = motion::displacement_block(params, clock.doc_loop_on, t, clock.doc_loop_s);
    b.field = start.field;
    b.moves = start.moves;

    const bool moving = motion::has_displacement(params) || start.moves.head.x > 0;
    if (!moving) {
      forward_.reset();
      return rest_.draw(gpu, frame, source, output, b);
    }
    if (!forward_) forward_.emplace(gpu, batch_limit_bytes_);
    return forward_->draw(gpu, frame, source, output, b);
  }

 private:
  Rest rest_;
  uint64_t batch_limit_bytes_;
  std::optional<Forward> forward_;
};

}  // namespace

std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<RisoGlow>(gpu, shared::CellBatches::max_buffer_bytes); }

std::unique_ptr<Node> node_with_batch_limit(Gpu& gpu, uint64_t batch_limit_bytes) {
  return std::make_unique<RisoGlow>(gpu, std::max<uint64_t>(batch_limit_bytes, cell_bytes));
}

}  // namespace qv::fx::riso_glow
