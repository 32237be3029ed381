// The film prism effect's parameters: its key list and the packing of a
// step's values into the "params" block (`FilmPrismParams`), the loop's
// leak clocks and the wobble of halation, prism, leak and aberration
// included.
//
// Values are read by name with JavaScript coercion, fall back on the
// effect's render defaults as each member says and are computed in f64;
// the block writer narrows them to f32. Pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/film_prism/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/light.h"

namespace qv::fx::film_prism {

inline constexpr std::string_view effect_id = "filmPrism";

// The "params" block for a source of `source` at the loop clock `clock`;
// needsEdge is left 0.
blocks::FilmPrismParams pack_film_params(const params::Get& params, const nlohmann::json& defaults, Size source,
                                         const motion::LoopClock& clock);

}  // namespace qv::fx::film_prism
