// User text read the way the studio's scripts read it: their white space,
// trim, word split and string conversion of a JSON value, and one UTF-8 code
// point decoded (decode_utf8). Text is UTF-8; white space is tested on
// decoded code points.
//
// Pure functions; any thread; nothing here fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::script {

// The code point at the front of the non-empty `s` and its byte length;
// a byte that starts no valid sequence is U+FFFD of length 1.
char32_t decode_utf8(std::string_view s, size_t* used);

// U+0009..U+000D, U+0020, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000 and U+FEFF; not U+0085, U+180E or U+200B.
bool js_space(char32_t c);

// `text` without its leading and trailing white space (a view into it).
std::string_view js_trim(std::string_view text);

// toUpperCase: the full Unicode mapping of the root locale ("ß" becomes
// "SS"); bytes that are not UTF-8 read as U+FFFD.
std::string js_upper(std::string_view text);

// `text` with every white-space character removed.
std::string without_space(std::string_view text);

// A JSON value as script text: nothing and null "", booleans "true" and
// "false", a whole number below 1e21 in magnitude as its digits (minus zero
// "0"), any other number in its shortest round-trip decimal form written out
// without an exponent, a text itself, an array its members' conversions
// joined with ",", an object "[object Object]".
std::string js_string(const nlohmann::json* value);

// The pieces of a text between separators, each trimmed; empty pieces are
// skipped. Usage: for (WordSplit w(text, ',', '\n'); auto word = w.next();)
class WordSplit {
 public:
  WordSplit(std::string_view text, char first, char second) : rest_(text), first_(first), second_(second) {}
  // The next non-empty trimmed piece; an empty view past the last.
  std::string_view next();

 private:
  std::string_view rest_;
  char first_, second_;
  bool done_ = false;
};

}  // namespace qv::script
