// The wave effect's one program and its full-frame pass.
//
// The program "qvstudio.fx.wave" is the bundle of wave.wgsl (entry `fs_wave`
// behind the shared full-screen vertex stage), drawing into one rgba16float
// target. Its bindings: "params" (`WaveParams`), "src" (the source picture,
// whole-texel loads), "moves" (`MovesParams`) and "field" (`FieldParams`).
// Owned by the node; one thread at a time.
#pragma once

#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/node/one_program_node.h"
#include "render/uniform/blocks/print.h"

namespace qv::fx::wave {

inline constexpr std::string_view program_label = "qvstudio.fx.wave";
inline constexpr std::string_view program_path = "fx/wave/wave.wgsl";

// Builds the program on the context; the compiled-in bundle missing or
// malformed is a fault.
Effect make_program(Gpu& gpu);

// Drawn by `draw_moving`.
using Blocks = MovingBlocks<blocks::WaveParams>;

// The blocks of one frame for a source and an output of these sizes (the
// node's and the twin tests').
Blocks frame_blocks(const params::Params& params, Size source, Size output, const StepClock& clock,
                    const FrameStart& start);

}  // namespace qv::fx::wave
