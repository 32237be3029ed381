#include "render/fx/brand_generator2/text.h"

#include <unicode/uchar.h>

#include <cstdio>
#include <vector>

namespace qv::fx::brand_generator2 {

std::u32string to_u32(std::string_view s) {
  std::u32string out;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    size_t n;
    char32_t v, min;
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      n = 2, v = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 3, v = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 4, v = c & 0x07, min = 0x10000;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    bool good = i + n <= s.size();
    for (size_t k = 1; good && k < n; ++k) {
      if ((b(i + k) & 0xC0) != 0x80) good = false;
      else v = (v << 6) | (b(i + k) & 0x3F);
    }
    if (!good || v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(v);
    i += n;
  }
  return out;
}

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
