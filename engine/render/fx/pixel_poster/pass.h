// The pixel poster's two programs: "qvstudio.fx.pixelPoster" (the source is
// the document canvas at its own size) and "qvstudio.fx.pixelPoster.1" (a
// source of the output's size), each entry `fs_pixel_poster` behind the
// shared full-screen vertex stage into one rgba16float target. Bindings:
// "params", "src" (whole-texel loads from a read-only storage texture), "moves", "field". Owned by the node.
#pragma once

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/node/one_program_node.h"
#include "render/uniform/blocks/mosaic.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::pixel_poster {

struct Programs {
  Effect canvas;
  Effect scale1;
};

// A compiled-in bundle missing or malformed is a fault.
Programs make_programs(Gpu& gpu);

using Blocks = MovingBlocks<blocks::PixelPosterParamsPixelPoster>;

// The blocks of one frame for a source and an output of these sizes (the
// node's and the twin tests').
Blocks frame_blocks(const params::Params& params, Size source, Size output, const StepClock& clock,
                    const FrameStart& start);

// Writes "params", "field" and "moves" to the program the source's size
// asks for (the first refusal is returned and nothing is drawn), then draws.
Result<void> draw(Programs& programs, Frame& frame, const Target& source, const Target& output, const Blocks& blocks);

}  // namespace qv::fx::pixel_poster
