// The wave effect's parameters: its key list, and the reading of a step's
// values into the "params" block (`WaveParams`).
//
// Values are read by name with JavaScript coercion (`js::number`), fall back
// and clamp as each reader says, and are computed in f64; the block writer
// narrows them to f32. "lineWidth" and "amplitude" arrive in output pixels.
// Pure functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "render/fx/wave/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/print.h"

namespace qv::fx::wave {

inline constexpr std::string_view effect_id = "wave";

// The "params" block of one frame for an output of `output`; `needsEdge` is
// left 0 for the caller to fill from the moves block.
blocks::WaveParams pack_params(const params::Get& params, Size output, const motion::LoopClock& clock);

}  // namespace qv::fx::wave
