// The kilim effect's parameters: its key list, the built-in palettes and the
// packing of a step's values into the "params" block (`KilimParams`).
//
// Values are read by name with JavaScript coercion (`js::number`,
// `js::truthy`), fall back and clamp as each reader says, and are computed in
// f64; the block writer narrows them to f32. Pure functions; any thread;
// nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/fx/kilim/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/mosaic.h"

namespace qv::fx::kilim {

inline constexpr std::string_view effect_id = "kilim";

// Built-in palette names, in table order; "kilim-red" is the fallback.
inline constexpr std::array<std::string_view, 6> preset_names{"tatreez",   "kilim-red", "berber",
                                                              "persian",   "anatolian", "ottoman"};

// The built-in palettes as lists of six hex colours (zone 0 first), in the
// order of `preset_names`. Made once per process, on first use.
const std::vector<nlohmann::json>& preset_values();

// "diamonds" 1, "stars" 2, "geometric" 3, "carpet" 4, "kurdish" 5; any other
// value 0 (the graduated set).
double pattern_code(const nlohmann::json* value);

// The value is a string equal to `text` once both are trimmed and lower-cased.
bool same_hex(std::string_view text, const nlohmann::json* value);

// The "params" block of one frame for an output of `output`; `style.w`
// (edge features) is left 0 for the caller.
blocks::KilimParams pack_params(const params::Get& params, Size output, bool doc_loop_on, double time_s,
                                double doc_loop_s);

}  // namespace qv::fx::kilim
