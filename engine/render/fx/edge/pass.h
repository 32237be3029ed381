// The edge effect's one program and its full-frame pass.
//
// The program "qvstudio.fx.edge" is the bundle of edge.wgsl (entry `fs_edge`
// behind the shared full-screen vertex stage), drawing into one rgba16float
// target. Its bindings: "params" (`EdgeParams`), "src" (the source picture,
// whole-texel loads), "moves" (`MovesParams`) and "field" (`FieldParams`).
// Owned by the node; one thread at a time.
#pragma once

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/print.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::edge {

inline constexpr std::string_view program_label = "qvstudio.fx.edge";
inline constexpr std::string_view program_path = "fx/edge/edge.wgsl";

// Builds the program on the context; the compiled-in bundle missing or
// malformed is a fault.
Effect make_program(Gpu& gpu);

struct Blocks {
  blocks::EdgeParams params;
  blocks::MovesParams moves;
  blocks::FieldParams field;
};

// Writes the three blocks ("params", then "field", then "moves"; the first
// failure is returned and nothing is drawn) and records one pass that clears
// `output` and draws `source` through the program.
Result<void> draw(Effect& program, Frame& frame, const Target& source, const Target& output, const Blocks& blocks);

}  // namespace qv::fx::edge
