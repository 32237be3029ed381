// The pixel dither effect ("pixelDither"): reduces the picture to square
// blocks and draws each as one of four density patterns by its luminance (a
// solid core, a see-through inset square, a grid of lines, four micro dots
// with a star glyph), with edge glow, a threshold boil and blocks displaced
// by scatter, wind, wobble, sound moves and field scatter. The star comes
// from a glyph atlas the host draws for `atlas_request`. Every frame: a
// reduce pass, a prepare pass through the shared cell batches, and per
// sub-sample an ink pass (instanced quads, or full screen while the blocks
// stay home) and a resolve pass. It keeps its atlas, targets and programs
// between frames, nothing of the picture.
#pragma once

#include <cstdint>
#include <memory>

#include "render/gpu/gpu.h"
#include "render/node/node.h"
#include "render/node/program.h"

namespace qv::fx::pixel_dither {

// The registry constructor: the reduce, tone, unpremultiply, first sample's
// resolve and ink-in-place programs built on `gpu`, any other ink program on
// first draw. Never fails; GPU errors land in the caller's error scopes.
std::unique_ptr<Node> node(Gpu& gpu);

// The same with one cell batch capped at `batch_limit_bytes` (at least one
// 64-byte record), so that small frames split into several batches.
std::unique_ptr<Node> node_with_batch_limit(Gpu& gpu, uint64_t batch_limit_bytes);

// The same with the resolve program's text through `edit` (tests).
std::unique_ptr<Node> node_with_resolve_edit(Gpu& gpu, const ProgramEdit& edit);

}  // namespace qv::fx::pixel_dither
