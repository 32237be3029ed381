// The HUD tracker's four programs and the passes of one frame.
//
// Full-screen programs "qvstudio.fx.hudTracker.reset" (hudReset.wgsl,
// `fs_reset`), ".gather" (hudGather.wgsl), ".nodes" (hudNodes.wgsl), each
// drawing an r8unorm target nobody reads, and ".draw" (hudDraw.wgsl,
// rgba16float, the output). Binding "params" (`HudParams`) in all four,
// "src" (whole texels), "stats" (eight 32-bit words), "nodes" (120 vec4f;
// the draw's is a uniform block the node buffer is copied into), "moves" and
// "picture" in the draw. Owned by the node; one thread at a
// time.
#pragma once

#include <optional>

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/overlay.h"
#include "render/uniform/blocks/shared.h"
#include "render/webgpu/handle.h"

namespace qv::fx::hud_tracker {

// The programs and what the node keeps for them: the stats and node
// buffers, the one-texel and node-row targets, and the grid target.
struct Passes {
  Effect reset, gather, nodes, draw;
  wgpu::Buffer stats, node_buffer;
  Target one, row;
  std::optional<Target> grid;
};

Passes make_passes(Gpu& gpu);

// Writes the blocks (the first refusal is returned and nothing is drawn),
// then records reset, gather, nodes, the copy of the node buffer into the
// draw's nodes block, and draw, in that order.
Result<void> draw(Gpu& gpu, Passes& passes, Frame& frame, const Target& source, const Target& picture,
                  const Target& output, Size grid, const blocks::HudParams& params, const blocks::MovesParams& moves);

}  // namespace qv::fx::hud_tracker
