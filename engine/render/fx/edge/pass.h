// The edge effect's one program and its full-frame pass.
//
// The program "qvstudio.fx.edge" is the bundle of edge.wgsl (entry `fs_edge`
// behind the shared full-screen vertex stage), drawing into one rgba16float
// target. Its bindings: "params" (`EdgeParams`), "src" (the source picture,
// whole-texel loads), "moves" (`MovesParams`) and "field" (`FieldParams`).
// Owned by the node; one thread at a time.
#pragma once

#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/node/one_program_node.h"
#include "render/uniform/blocks/print.h"

namespace qv::fx::edge {

inline constexpr std::string_view program_label = "qvstudio.fx.edge";
inline constexpr std::string_view program_path = "fx/edge/edge.wgsl";

// Builds the program on the context; the compiled-in bundle missing or
// malformed is a fault.
Effect make_program(Gpu& gpu);

// Drawn by `draw_moving`.
using Blocks = MovingBlocks<blocks::EdgeParams>;

}  // namespace qv::fx::edge
