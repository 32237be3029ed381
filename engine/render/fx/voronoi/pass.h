// The voronoi effect's one program and its full-frame pass.
//
// The program "qvstudio.fx.voronoi" is the bundle of voronoi.wgsl (entry
// `fs_voronoi` behind the shared full-screen vertex stage), drawing into one
// rgba16float target, written whole. Its bindings: "params"
// (`VoronoiParams`), "src" (the picture, whole-texel loads) and "moves"
// (`MovesParams`). Owned by the node; one thread at a time.
#pragma once

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/mosaic.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::voronoi {

inline constexpr std::string_view program_label = "qvstudio.fx.voronoi";
inline constexpr std::string_view program_path = "fx/voronoi/voronoi.wgsl";

// Builds the program on the context; the compiled-in bundle missing is a fault.
Effect make_program(Gpu& gpu);

struct Blocks {
  blocks::VoronoiParams params;
  blocks::MovesParams moves;
};

// Writes "params", then "moves" (the first failure is returned and nothing
// is drawn) and records one pass that draws `source` into `output`.
Result<void> draw(Effect& program, Frame& frame, const Target& source, const Target& output, const Blocks& blocks);

}  // namespace qv::fx::voronoi
