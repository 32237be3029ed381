// The blockify programs and the full-frame pass.
//
// Four programs over the shared full-screen vertex stage, each drawing one
// rgba16float target whole: "qvstudio.fx.blockify" (blockify.wgsl,
// `fs_blockify`), "qvstudio.fx.blockify.canvas" (blockifyCanvas.wgsl,
// `fs_blockify`), "qvstudio.fx.blockify.fine" (blockify.wgsl,
// `fs_blockify_fine`) and "qvstudio.fx.blockify.canvas.fine"
// (blockifyCanvas.wgsl, `fs_blockify_fine`). Bindings: "params"
// (`BlockifyParams`), "src", "moves" (`MovesParams`), "field"
// (`FieldParams`). The first program is built with the set, the others on
// first use. Owned by the node; one thread at a time.
#pragma once

#include <array>
#include <optional>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/node/frame.h"
#include "render/uniform/blocks/mosaic.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::blockify {

// Which program draws: the picture has another size than the output
// (canvas), and the pixel scale is below 1 - 2^-25 (fine).
struct Variant {
  bool canvas = false;
  bool fine = false;
};

Variant variant_for(Size source, Size output, double pixel_scale);

struct Blocks {
  blocks::BlockifyParams params;
  blocks::MovesParams moves;
  blocks::FieldParams field;
};

// The blocks of one frame for a source and an output of these sizes (the
// node's and the twin tests').
Blocks frame_blocks(const params::Params& params, Size source, Size output, const StepClock& clock,
                    const FrameStart& start);

class Programs {
 public:
  explicit Programs(Gpu& gpu);

  // Writes "params" (the raster block for the raster programs), "field",
  // then "moves" into the variant's program, building it on first use, and
  // draws `source` into `output`. A refused block is the answer.
  Result<void> draw(Gpu& gpu, Frame& frame, Variant v, const Target& source, const Target& output,
                    const Blocks& blocks);

 private:
  std::array<std::optional<Effect>, 4> programs_;
};

}  // namespace qv::fx::blockify
