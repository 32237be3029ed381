/*
 * Converts text between UTF-8 and code points, orders characters by UTF-16 units and quotes text
 * for messages. Decoding relies on the shared script decoder, while whole-string encoding and
 * quoting both go through the single-character to_utf8.
 */
#include "render/fx/brand_generator2/text.h"

#include <unicode/uchar.h>

#include <cstdio>
#include <vector>

#include "render/shared/script_text/script_text.h"

namespace qv::fx::brand_generator2 {

std::u32string to_u32(std::string_view s) {
  std::u32string out;
  while (!s.empty()) {
    size_t used;
    // The decoder reports how many bytes it took, and the loop ends only because that is at least
    // one each time.
    out.push_back(script::decode_utf8(s, &used));
    s.remove_prefix(used);
  }
  return out;
}

// The length follows the code point's size. U+2603 takes the three-byte branch: 0xE0 | 2, 0x80 |
// 0x18, 0x80 | 3, giving E2 98 83.
std::string to_utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) out += to_utf8(c);
  return out;
}

bool utf16_less(char32_t a, char32_t b) {
  // An astral character sorts by its high surrogate, then its low one.
  const auto units = [](char32_t c) -> std::pair<uint32_t, uint32_t> {
    // U+FFFD stays 0xFFFD while U+10000 starts with 0xD800, so the larger code point sorts first.
    if (c < 0x10000) return {c, 0};
    const char32_t v = c - 0x10000;
    return {0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF) + 1};
  };
  return units(a) < units(b);
}

std::string debug_quoted(std::u32string_view text, char quote) {
  std::string out(1, quote);
  for (char32_t c : text) {
    if (c == static_cast<char32_t>(quote) || c == U'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == 0) {
      out += "\\0";
    } else if (c == U'\t') {
      out += "\\t";
    } else if (c == U'\n') {
      out += "\\n";
    } else if (c == U'\r') {
      out += "\\r";
    } else if (u_iscntrl(static_cast<UChar32>(c))) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    } else {
      out += to_utf8(c);
    }
  }
  out += quote;
  return out;
}

}  // namespace qv::fx::brand_generator2
