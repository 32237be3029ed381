// The threshold effect's one program and its full-frame pass.
//
// The program "qvstudio.fx.threshold" is the bundle of threshold.wgsl (entry
// `fs_threshold` behind the shared full-screen vertex stage), drawing into
// one rgba16float target. Its bindings: "params" (`ThresholdParams`), "src"
// (the source picture, whole-texel loads), "moves" (`MovesParams`), "field"
// (`FieldParams`), "grainState" (`ThresholdGrain`) and "grainKept" (the
// grain kept between frames). Owned by the node; one thread at a time.
#pragma once

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/print.h"
#include "render/uniform/blocks/shared.h"

namespace qv::blocks {
// The grain kept between frames (keep 1), rows of rowLength values.
#define QV_THRESHOLD_GRAIN(M) M(keep, u32, 0) M(rowLength, u32, 4)
QV_STRUCT_BLOCK(ThresholdGrain, "ThresholdGrain", 8, QV_THRESHOLD_GRAIN);
}  // namespace qv::blocks

namespace qv::fx::threshold {

inline constexpr std::string_view program_label = "qvstudio.fx.threshold";
inline constexpr std::string_view program_path = "fx/threshold/threshold.wgsl";

// Builds the program on the context; the compiled-in bundle missing or
// malformed is a fault.
Effect make_program(Gpu& gpu);

struct Blocks {
  blocks::ThresholdParams params;
  blocks::MovesParams moves;
  blocks::FieldParams field;
  blocks::ThresholdGrain grain;  // keep 0: the grain is computed, never read from `kept`
};

// The grain's values for one output size and pixel scale, kept between
// frames: every value starts unset and is computed by the first draw that
// reaches it, so a frame that was never submitted leaves nothing wrong behind.
class KeptGrain {
 public:
  // The block and buffer for a draw of `params` into `output`; a new size or
  // scale starts the values afresh.
  blocks::ThresholdGrain prepare(Gpu& gpu, const blocks::ThresholdParams& params, Size output);
  WGPUBuffer buffer() const { return buffer_.get(); }

 private:
  wgpu::Buffer buffer_;
  Size size_{};
  uint32_t scale_bits_ = 0;
};

// Writes the blocks ("params", "moves", "field", then "grainState"; the
// first failure is returned and nothing is drawn) and records one pass that
// clears `output` and draws `source` through the program.
Result<void> draw(Effect& program, Frame& frame, const Target& source, const Target& output, const Blocks& blocks,
                  WGPUBuffer kept);

}  // namespace qv::fx::threshold
