// The block mosaic's one program and its full-frame pass.
//
// The program "qvstudio.fx.blockMosaic" is the bundle of blockMosaic.wgsl
// (entry `fs_blockMosaic` behind the shared full-screen vertex stage),
// drawing into one rgba16float target, written whole. Its bindings:
// "params" (`BlockMosaicParams`), "src" (the picture, whole-texel loads),
// "field" (`FieldParams`) and "moves" (`MovesParams`). Owned by the node; one
// thread at a time.
#pragma once

#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/node/one_program_node.h"
#include "render/uniform/blocks/mosaic.h"

namespace qv::fx::block_mosaic {

inline constexpr std::string_view program_label = "qvstudio.fx.blockMosaic";
inline constexpr std::string_view program_path = "fx/block_mosaic/blockMosaic.wgsl";

// Builds the program on the context; the compiled-in bundle missing is a fault.
Effect make_program(Gpu& gpu);

// Drawn by `draw_moving`.
using Blocks = MovingBlocks<blocks::BlockMosaicParams>;

// The blocks of one frame for a source and an output of these sizes (the
// node's and the twin tests').
Blocks frame_blocks(const params::Params& params, Size source, Size output, const StepClock& clock,
                    const FrameStart& start);

}  // namespace qv::fx::block_mosaic
