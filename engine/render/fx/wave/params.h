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

#include "render/fx/wave/own_keys.h"
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/print.h"

namespace qv::fx::wave {

inline constexpr std::string_view effect_id = "wave";

// The common keys of every moving effect, then the effect's own.
inline constexpr auto key_names = motion::with_common_keys(own_keys);
// A key of the list with its position; a name outside the list does not compile.
consteval params::Key key(std::string_view name) { return params::key_in(key_names, name); }

// The "params" block of one frame for an output of `output`; `needsEdge` is
// left 0 for the caller to fill from the moves block.
blocks::WaveParams pack_params(const params::Get& params, Size output, const motion::LoopClock& clock);

}  // namespace qv::fx::wave
