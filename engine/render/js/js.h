// JavaScript-compatible conversions of step parameter values: what the
// studio's JavaScript applies implicitly (ToNumber, ToBoolean), the shallow
// object spread, the colour parsing into linear light and a step's pixel
// scale.
//
// Optional values follow the engine's convention (render/params/params.h):
// a `const nlohmann::json*` that is null for nothing (JavaScript's undefined),
// which is distinct from a JSON null. Pass `&value` for a value at hand.
// Pure functions without shared state; none of them fails.
#pragma once

#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "render/js/fdlibm.h"
#include "render/params/params.h"

namespace qv::js {

// ToNumber. Nothing: NaN. Null: 0. Boolean: 1 or 0. Number: as f64 (64-bit
// integers to the nearest f64). Text: trimmed of Unicode White_Space; empty
// gives 0; else the whole text must be a decimal literal ([+-] digits with an
// optional point, at least one digit, optional exponent) or inf, infinity or
// nan in any letter case, correctly rounded; anything else (hex, separators,
// inner spaces) gives NaN. Array: one element converts that element, none
// gives 0, more gives NaN. Object: NaN.
double number(const nlohmann::json* value);

// ToBoolean: false for nothing, null, false, 0, -0, NaN and the empty text;
// true for everything else, every array and object included.
bool truthy(const nlohmann::json* value);

// Shallow spread {...base, ...over}: base's members (when an object) with
// over's members (when an object) replacing them whole. Always an object.
nlohmann::json merge(const nlohmann::json& base, const nlohmann::json& over);

// The value when it is a JSON number with a finite f64 form, else fallback
// (texts holding digits included).
double finite_or(const nlohmann::json* value, double fallback);

// Linear-light red, green, blue in [0, 1] from a text "#rgb", "#rrggbb",
// "rgb" or "rrggbb" (either letter case, White_Space around it allowed);
// nothing for any other value.
std::optional<std::array<double, 3>> hex_to_linear(const nlohmann::json* value);

// The step's "__pixelScale" as a number (position 1 tried first); 1 when it
// is missing, 0 or not a number. Negative and infinite values are kept.
double pixel_scale(const params::Params& parameters);

}  // namespace qv::js
