// The compact JSON text of analysis documents and settings.
//
// Written with no whitespace, the keys of every object in ascending byte
// order, integers as plain digits and floats in their shortest round-trip
// digits: positional for 1e-5 <= |x| < 1e16, with ".0" on integral values
// (24000.0, -0.0), otherwise in exponent form without "+" or leading zeros
// (1e-6, 1.5e-7, 1e16). NaN and infinities are written as null.
//
// This text fixes the song cache contents and the settings hash, so it must
// never change. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace qvsound {

// Appends the text of one float number.
void append_number(std::string& out, double value);

// The text of one float number, e.g. "0.1", "10.0", "1e-6", "null".
std::string number_text(double value);

// The compact text of a JSON value. Strings are escaped as JSON requires;
// bytes that are not valid UTF-8 become U+FFFD. Binary values, which the
// analysis never holds, are written as null.
std::string compact_text(const nlohmann::json& value);

// Parses JSON text into a value; floats keep their bits, integers stay
// integers. Fails with the parser's reason on text that is not JSON.
qv::Result<nlohmann::json> parse_text(std::string_view text);

}  // namespace qvsound
