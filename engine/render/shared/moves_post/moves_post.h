// The moves post pass of effects whose result is a finished picture: the
// effect draws into `scratch` instead of its output, then `apply_block`
// draws the scratch picture into the output answering the step's moves.
// Used only while the moves are active (head.y above 0.001 and head.x above
// 0.5); otherwise the effect draws straight into its output.
//
// Owned by one effect instance, made on first use; one thread at a time.
// The scratch target lives as long as the MovesPost and follows the output
// size. `apply_block` before `scratch` is a fault.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/helpers.h"
#include "render/uniform/blocks/shared.h"

namespace qv::shared {

class MovesPost {
 public:
  // The program "qvstudio.fx.movesPost"; no scratch target yet.
  static MovesPost create(const Gpu& gpu);

  // The scratch target "qvstudio.fx.movesPost.scratch" (rgba16float) of
  // `size`, remade when the size changes.
  const Target& scratch(Gpu& gpu, Size size);

  // Writes "post" = (output size, cell (0 or NaN taken as 8), premultiplied)
  // and "moves", then draws the scratch picture into `output` with the
  // source layer `source`. A failing write is returned and nothing drawn.
  Result<void> apply_block(Frame& frame, const Target& output, const Target& source, double cell,
                           const blocks::MovesParams& moves, bool premultiplied);

  Effect& program() { return program_; }

 private:
  explicit MovesPost(Effect program) : program_(std::move(program)) {}
  Effect program_;
  std::optional<Target> scratch_;
};

// The WGSL text with its `MOVES_ON` constant switched from false to true.
// Fails with "movesVariant: the shader has no MOVES_ON flag".
Result<std::string> moves_variant(std::string_view wgsl);

}  // namespace qv::shared
