// The stardust effect's one program and its full-frame pass.
//
// The program "qvstudio.fx.stardust" is the bundle of stardust.wgsl (entry
// `fs_stardust` behind the shared full-screen vertex stage), drawing into
// one rgba16float target; "qvstudio.fx.stardust.whole" (stardustWhole.wgsl)
// draws the same pixels passing no star or mote over, for the tests. Its bindings: "params" (`StardustParams`), "src"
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
inline constexpr std::string_view whole_label = "qvstudio.fx.stardust.whole";
inline constexpr std::string_view whole_path = "fx/stardust/stardustWhole.wgsl";

// Builds the program (with `whole`, the one passing nothing over) on the
// context; the compiled-in bundle missing is a fault.
Effect make_program(Gpu& gpu, bool whole = false);

// Drawn by `draw_over_picture`.
using Blocks = PictureBlocks<blocks::StardustParams>;

// The blocks of one frame for a source and an output of these sizes (the
// node's and the twin tests').
Blocks frame_blocks(const params::Params& params, Size source, Size output, const StepClock& clock,
                    const FrameStart& start);

}  // namespace qv::fx::stardust
