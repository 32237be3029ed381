// The stitch poster's passes of one frame: the palette passes, then the
// fabric program "qvstudio.fx.stitchPoster" (entry `fs`) into the output, or
// while sound moves are active the moves fabric "qvstudio.fx.stitchPoster.moves",
// built on first use with neither its field nor its moves code compiled out.
// Owned by the node; one thread at a time.
#pragma once

#include <optional>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/fx/stitch_poster/palette.h"
#include "render/gpu/gpu.h"
#include "render/node/one_program_node.h"
#include "render/uniform/blocks/mosaic.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::stitch_poster {

using Blocks = MovingBlocks<blocks::StitchParams>;

class Programs {
 public:
  explicit Programs(Gpu& gpu);

  Result<void> draw(Gpu& gpu, Frame& frame, const Target& source, const Target& output, const Blocks& b);

 private:
  Palette palette_;
  Effect fabric_;
  std::optional<Effect> moves_fabric_;
};

}  // namespace qv::fx::stitch_poster
