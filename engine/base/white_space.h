// Trimming the Unicode White_Space characters from UTF-8 text. Readers that
// follow another white space rule (the script language's, say) keep their own.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace qv {

// UTF-8 forms of the White_Space characters beyond ASCII.
inline constexpr std::array<std::string_view, 19> wide_white_space{
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// Bytes of the White_Space character that starts (or, with `at_back`, ends)
// `s`; 0 when there is none.
constexpr std::size_t white_space_at(std::string_view s, bool at_back) {
  if (s.empty()) return 0;
  char c = at_back ? s.back() : s.front();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (std::string_view w : wide_white_space) {
    if (at_back ? s.ends_with(w) : s.starts_with(w)) return w.size();
  }
  return 0;
}

// `s` without White_Space at either end.
constexpr std::string_view trim_white_space(std::string_view s) {
  while (std::size_t n = white_space_at(s, false)) s.remove_prefix(n);
  while (std::size_t n = white_space_at(s, true)) s.remove_suffix(n);
  return s;
}

}  // namespace qv
