// The ember veil effect's parameters: its key list, the reading of its own
// keys (defaults, clamps and NaN fallbacks, zone flags, colours) and the
// packing of the "params" blocks (`EmberParams`, and `LightParams` taken
// from it) for one frame.
//
// Values are computed in f64; the block writer narrows them to f32. Pure
// functions; any thread; nothing fails.
#pragma once

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/ember_veil/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/light.h"

namespace qv::fx::ember_veil {

inline constexpr std::string_view effect_id = "emberVeil";

// A zone switch: 1 for true, the number 1 or the text "1"; `fallback` for a
// missing or null value; 0 for anything else.
double zone_flag(const nlohmann::json* value, double fallback);

// A colour as display-encoded RGB (byte / 255): the value's text (the
// default for a missing, null, false, zero, NaN or empty value; the JSON
// text for other non-texts), its first "#" removed, three digits doubled;
// six hex digits or else `fallback_hex` read the same way ("#ffffff" when
// that fails too).
std::array<double, 3> hex_rgb(const nlohmann::json* value, std::string_view fallback_hex);

// The "params" block of a frame of `output` at the loop clock `clock`.
blocks::EmberParams pack_params(const params::Get& params, Size output, const motion::LoopClock& clock);

// The lights pass's block: the members of the same names.
blocks::LightParams light_params(const blocks::EmberParams& p);

// The work targets' sizes: the analysis (the source at most 1024 on its
// long side), the light table and the quarter-size glow.
Size analysis_size(Size source);
Size table_size(Size output, double cell_px);
Size bloom_size(Size output);

}  // namespace qv::fx::ember_veil
