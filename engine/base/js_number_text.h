// Numbers and values as text the way the studio's script writes them:
// Number.prototype.toString (radix 10), JSON.stringify and ToString. This is
// the engine's one script number text; everything that prints a number for
// the script's eyes calls it.
//
// JSON numbers (unsigned, signed or float) are taken as their nearest f64
// first, so integers past 2^53 print as the double they read to.
// Pure; any thread.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace qv {

// Shortest round-trip digits laid out as the script does: without an
// exponent from 1e-6 up to below 1e21 in magnitude ("100", "0.000001",
// "123.456"), else "1e+21", "1.5e-7". "NaN", "Infinity", "-Infinity"; minus
// zero "0".
std::string js_number_string(double value);

// JSON.stringify of a number: js_number_string, or "null" when not finite.
void js_json_number(std::string& out, double value);

// JSON.stringify of a value, no white space: object members in the JSON
// object's own (byte) order, strings with the two-character escapes for
// quote, backslash, \b \t \n \f \r and \u00xx for other controls, every other
// character as it stands. Nothing (null pointer) writes "null".
void js_json(const nlohmann::json* value, std::string& out);

// ToString: null "null", booleans, numbers by js_number_string, a text
// itself, an array its elements joined with "," (null elements empty), an
// object "[object Object]".
std::string js_string(const nlohmann::json& value);

}  // namespace qv
