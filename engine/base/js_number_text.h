// A number as the studio's script writes it (Number.prototype.toString with
// radix 10): whole numbers below 1e21 in magnitude as their digits, others
// in the shortest round-trip digits, with an exponent ("1e+21", "1.5e-7")
// when the magnitude is below 1e-6 or at least 1e21. "NaN", "Infinity",
// "-Infinity"; minus zero "0".
// Pure; any thread.
#pragma once

#include <string>

namespace qv {

std::string js_number_string(double value);

}  // namespace qv
