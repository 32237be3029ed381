// The stardust effect's one program and its full-frame pass.
//
// The program "qvstudio.fx.stardust" is the bundle of stardust.wgsl (entry
// `fs_stardust` behind the shared full-screen vertex stage), drawing into
// one rgba16float target. Its bindings: "params" (`StardustParams`), "src"
// (the picture the stars decide from), "moves" (`MovesParams`) and
// "picture" (the picture the underlay and the matte show). Owned by the
// node; one thread at a time.
#pragma once

#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/node/one_program_node.h"
#include "render/uniform/blocks/particle.h"

namespace qv::fx::stardust {

inline constexpr std::string_view program_label = "qvstudio.fx.stardust";
inline constexpr std::string_view program_path = "fx/stardust/stardust.wgsl";

// Builds the program on the context; the compiled-in bundle missing is a fault.
Effect make_program(Gpu& gpu);

// Drawn by `draw_over_picture`.
using Blocks = PictureBlocks<blocks::StardustParams>;

// The blocks of one frame for a source and an output of these sizes (the
// node's and the twin tests').
Blocks frame_blocks(const params::Params& params, Size source, Size output, const StepClock& clock,
                    const FrameStart& start);

}  // namespace qv::fx::stardust
