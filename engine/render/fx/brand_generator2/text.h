// Text helpers of the brand generator's layout: UTF-8 to code points and
// back, the script's sort order of one-character strings, and debug quoting
// for messages.
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace qv::fx::brand_generator2 {

// Code points of UTF-8 text; a byte that starts no valid sequence is U+FFFD.
std::u32string to_u32(std::string_view text);
std::string to_utf8(std::u32string_view text);
std::string to_utf8(char32_t c);

// Whether one character sorts before another as the script's default sort
// orders strings: by UTF-16 code units.
bool utf16_less(char32_t a, char32_t b);

// The text in `quote` marks with backslash escapes for the quote, backslash,
// \0 \t \n \r and \u{..} for other control characters.
std::string debug_quoted(std::u32string_view text, char quote);

}  // namespace qv::fx::brand_generator2
