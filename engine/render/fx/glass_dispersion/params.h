// The glass dispersion effect's parameters: its key list and the packing of
// a step's values into the "params" block (`GlassParams`): fixed fallbacks
// (equal to the render defaults), clamps on finite values, and the tint
// scrolls and sparkle tick closed over the loop.
//
// Values are read by name with JavaScript coercion and computed in f64; the
// block writer narrows them to f32. Pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "render/fx/glass_dispersion/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/light.h"

namespace qv::fx::glass_dispersion {

inline constexpr std::string_view effect_id = "glassDispersion";

// The "params" block for an output of `output` at the loop clock `clock`;
// needsEdge is left 0 (the frame takes it from the moves block).
blocks::GlassParams pack_params(const params::Get& params, Size output, const motion::LoopClock& clock);

}  // namespace qv::fx::glass_dispersion
