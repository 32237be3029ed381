// The threshold effect's one program and its full-frame pass.
//
// The program "qvstudio.fx.threshold" is the bundle of threshold.wgsl (entry
// `fs_threshold` behind the shared full-screen vertex stage), drawing into
// one rgba16float target. Its bindings: "params" (`ThresholdParams`), "src"
// (the source picture, whole-texel loads), "moves" (`MovesParams`) and
// "field" (`FieldParams`). Owned by the node; one thread at a time.
#pragma once

#include "base/result.h"
#include "render/effect/effect.h"
#include "render/gpu/gpu.h"
#include "render/uniform/blocks/print.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::threshold {

inline constexpr std::string_view program_label = "qvstudio.fx.threshold";
inline constexpr std::string_view program_path = "fx/threshold/threshold.wgsl";

// Builds the program on the context; the compiled-in bundle missing or
// malformed is a fault.
Effect make_program(Gpu& gpu);

struct Blocks {
  blocks::ThresholdParams params;
  blocks::MovesParams moves;
  blocks::FieldParams field;
};

// Writes the three blocks ("params", then "moves", then "field"; the first
// failure is returned and nothing is drawn) and records one pass that clears
// `output` and draws `source` through the program.
Result<void> draw(Effect& program, Frame& frame, const Target& source, const Target& output, const Blocks& blocks);

}  // namespace qv::fx::threshold
