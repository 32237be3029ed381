// The CRT screen effect's parameters: its key list, the tint colour text,
// the Powered On drift and the packing of a step's values into the
// "params" block (`CrtParams`).
//
// Values are read by name with JavaScript coercion, fall back on the
// effect's render defaults as each member says and are computed in f64;
// the block writer narrows them to f32. The shader does the clamping.
// Pure functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/crt_screen/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/light.h"

namespace qv::fx::crt_screen {

inline constexpr std::string_view effect_id = "crtScreen";

// The script parseInt(text, 16): leading white space, one sign, an optional
// 0x, then the longest run of hexadecimal digits; NaN without digits.
double parse_int_hex(std::string_view text);

// The tint colour as sRGB 0..1 values: "#e4fff6" for a missing or null
// value, a three-character form doubled; (0.894, 1, 0.965) for a text that
// is not six characters or does not parse.
std::array<double, 3> hex_to_srgb(const nlohmann::json* value);

struct PoweredOn {
  double drift = 0, band_y = 0, sheen_x = 0, sheen_y = 0, flick_dip = 1;
};

// The Powered On drift at the loop clock: off (flick_dip 1, the rest 0)
// when "drift" is at most 0.001.
PoweredOn resolve_powered_on(const params::Get& params, const motion::LoopClock& clock);

// The "params" block for a source of `source`; needsEdge is left 0.
blocks::CrtParams pack_params(const params::Get& params, const nlohmann::json& defaults, Size source,
                              const PoweredOn& on);

}  // namespace qv::fx::crt_screen
