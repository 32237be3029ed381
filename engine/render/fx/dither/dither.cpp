/*
 * Joins the dither effect to the node interface: a frame's parameters become uniform blocks, and
 * the passes draw from them. The node holds just its GPU passes.
 */
#include "render/fx/dither/dither.h"

#include <cmath>

#include "render/fx/dither/frame.h"
#include "render/fx/dither/params.h"
#include "render/fx/dither/pass.h"
#include "render/shared/motion/packing.h"

namespace qv::fx::dither {

namespace {

class Dither final : public Node {
 public:
  Dither(Gpu& gpu, uint64_t batch_bytes) : passes_(Passes::create(gpu, batch_bytes)) {}

  std::string_view id() const override { return effect_id; }

  std::optional<params::KeyList> keys() const override { return params::KeyList(key_names); }

  Result<void> apply_typed(Gpu& gpu, Frame& frame, const Target& source, const Target& output, double time_s,
                           const params::Params& params, const StepClock& clock) override {
    auto blocks = frame_blocks(params, clock, output.size, source.size, time_s);
    // Nothing has been drawn when the blocks fail, so the error leaves the frame without this
    // node's passes.
    if (!blocks.ok()) return blocks.error();
    return passes_.draw(gpu, frame, source, output, *blocks);
  }

 private:
  Passes passes_;
};

}  // namespace

// Both constructors build the same node and differ only in the batch size given to the passes.
std::unique_ptr<Node> node(Gpu& gpu) { return std::make_unique<Dither>(gpu, shared::CellBatches::max_buffer_bytes); }

std::unique_ptr<Node> node_with_batches(Gpu& gpu, uint64_t batch_bytes) {
  return std::make_unique<Dither>(gpu, batch_bytes);
}

}  // namespace qv::fx::dither
