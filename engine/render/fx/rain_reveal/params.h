// The rain reveal effect's parameters: its key list, the simulation and
// emission sizes of an output, and the packing of a step's values into the
// "params" block (`RainParams`), with the loop wander of density, drip and
// brightness while "animate" is on.
//
// Values are read by name with JavaScript coercion, fall back as each reader
// says and are computed in f64; the block writer narrows them to f32. Pure
// functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "render/fx/rain_reveal/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/particle.h"

namespace qv::fx::rain_reveal {

inline constexpr std::string_view effect_id = "rainReveal";

// Most drops a frame draws (each with a splash instance).
inline constexpr double most_drops = 96000;

struct RainSizes {
  Size sim;   // 1024 on the output's longer side
  Size emit;  // half the simulation, at least 2 x 2
};

RainSizes rain_sizes(Size output);

// The "params" block of a frame at `clock` (the loop clock of the frame's
// finite time) for an output of `output`.
blocks::RainParams pack_rain_params(const params::Get& params, Size output, const motion::LoopClock& clock);

}  // namespace qv::fx::rain_reveal
