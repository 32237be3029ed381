// The spark field's colour reading: CSS-like hex texts read the way the
// studio's scripts read them. Pure functions; any thread.
#pragma once

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::fx::spark_field {

using Rgb = std::array<double, 3>;

// The leading run of hexadecimal digits of `text` in base 16; NaN when the
// text does not start with one. Nothing is skipped.
double parse_hex(std::string_view text);

// A colour value as byte / 255 per channel: absent, null, false, 0, NaN and
// "" read "#fff", other non-text values their script text; the first "#" is
// dropped, a text of three UTF-16 units has each unit doubled, and the
// channels are the units 0-2, 2-4 and 4-6 (cut at the end; an empty piece,
// or one that does not start with a hex digit, gives NaN).
Rgb hex_to_rgb(const nlohmann::json* value);

}  // namespace qv::fx::spark_field
