// The studio script's conversions of binding values: ToNumber and ToString
// of a JSON value, so that documents the studio writes read to the same
// numbers here. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qvsound {

// ToNumber. A missing value (null pointer) gives NaN, null 0, booleans 0 and
// 1. Texts are trimmed of Unicode white space and U+FEFF: empty gives 0,
// "0x"/"0o"/"0b" prefixes read in base 16/8/2, "Infinity" with an optional
// sign gives infinity, otherwise the whole text must be a decimal number.
// An empty list gives 0, a one-element list its element's value (a boolean
// or an object element gives NaN); anything else NaN.
double js_number(const nlohmann::json* value);
inline double js_number(const nlohmann::json& value) { return js_number(&value); }

// ToNumber of a text alone.
double js_text_number(std::string_view text);

// ToString, the engine's one script text (base/js_number_text.h): numbers
// in the script's shortest round-trip notation ("-0" as "0"), lists joined by
// "," with null elements empty, objects "[object Object]".
std::string js_string(const nlohmann::json& value);

}  // namespace qvsound
