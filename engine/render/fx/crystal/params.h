// The crystal effect's parameters: its key list and the packing of a step's
// values into the "params" block (`CrystalParams`): fixed fallbacks and the
// render defaults where the effect takes them, clamps on finite values, the
// sheen cycles and sparkle clock closed over the loop and the wobble of
// dispersion, sheen, gloss and glow.
//
// Values are read by name with JavaScript coercion and computed in f64; the
// block writer narrows them to f32. Pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "render/fx/crystal/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/light.h"

namespace qv::fx::crystal {

inline constexpr std::string_view effect_id = "crystal";

// The "params" block for a source of `source` at the loop clock `clock`;
// needsEdge is left 0 (the frame takes it from the moves block).
blocks::CrystalParams pack_params(const params::Get& params, Size source, const motion::LoopClock& clock);

}  // namespace qv::fx::crystal
