// The CCTV effect's two programs and the passes of one frame.
//
// "qvstudio.fx.cctv.compose" (cctvCompose.wgsl, `fs_compose`, rgba8unorm):
// bindings "compose" (`CctvCompose`), "src", "hud_tex". "qvstudio.fx.cctv.post"
// (cctvPost.wgsl, `fs_post`, rgba16float): "post" (`CctvPost`), "frame_tex",
// "src", "moves". Both read whole texels. Owned by the node; one thread at a
// time.
#pragma once

#include <optional>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/overlay.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::cctv {

struct Programs {
  Effect compose;
  Effect post;
};

Programs make_programs(Gpu& gpu);

struct Blocks {
  blocks::CctvCompose compose;
  blocks::CctvPost post;
  blocks::MovesParams moves;
};

// The composed picture, kept at the output size between frames.
struct Targets {
  std::optional<Target> frame;
};

// Writes the blocks (the first refusal is returned and nothing is drawn),
// composes the source, call-outs and HUD into the frame target, then draws
// the monitor pass into `output`.
Result<void> draw(Gpu& gpu, Programs& programs, Targets& targets, Frame& frame, const Target& source,
                  const Target& hud, const Target& output, const Blocks& blocks);

}  // namespace qv::fx::cctv
