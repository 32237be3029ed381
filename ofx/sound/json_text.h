// The number and text forms of everything the plug-in writes into stack JSON
// and hold text. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvsound {

// The shortest "%.*g" text (precision 1 to 17) that reads back exactly;
// "0" for a value that is not finite. Whole numbers of two or more digits
// ending in 0 come out in exponent form ("1e+02"), which is valid JSON.
std::string json_number(double x);

// A JSON string literal: control bytes as "\u00XX", quote and backslash
// escaped, valid UTF-8 copied, and every invalid UTF-8 sequence replaced by
// U+FFFD so one bad text parameter cannot make the whole stack unreadable.
std::string json_text(std::string_view text);

// `value` rounded half up to a multiple of `step` (none when the step is not
// positive), clamped to [min, max] and cut to three decimals more than the
// step shows; a value that is not finite becomes `min`.
double snap(double value, double step, double min, double max);

// The pieces of `text` between the `at` characters (hold text, layers text);
// an empty text is one empty piece.
std::vector<std::string> split(const std::string& text, char at);

}  // namespace qvsound
