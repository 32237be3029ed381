// Pieces of the ASCII decimal number grammar that the engine's text-to-number
// readers share. Each reader keeps its own rules for white space, signs and
// words ("inf", "Infinity", hex); these only check and read the bare literal.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace qv {

// Whether `text` equals `lower` when ASCII capitals in `text` are lowered.
// `lower` must itself be lower case.
constexpr bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// digits [. digits] | . digits, then an optional exponent (e or E, an
// optional sign, digits); nothing else: no sign, no white space.
constexpr bool is_decimal_literal(std::string_view s) {
  std::size_t i = 0;
  std::size_t mantissa_digits = 0;
  while (i < s.size() && is_ascii_digit(s[i])) ++i, ++mantissa_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == s.size();
}

// For a checked literal out of a double's range: whether it is too large
// rather than too small, i.e. its first non-zero digit stands at a positive
// power of ten. A literal of zeros is not too large. The written exponent
// saturates at 10^9, far past either end of the range.
constexpr bool decimal_literal_overflows(std::string_view literal) {
  long long int_digits = 0;
  long long index = 0;
  long long first = -1;
  std::size_t i = 0;
  bool point = false;
  for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
    if (literal[i] == '.') {
      point = true;
      continue;
    }
    if (first < 0 && literal[i] != '0') first = index;
    ++index;
    if (!point) ++int_digits;
  }
  if (first < 0) return false;
  long long exponent = 0;
  if (i < literal.size()) {
    ++i;
    bool negative = false;
    if (i < literal.size() && (literal[i] == '+' || literal[i] == '-')) negative = literal[i++] == '-';
    for (; i < literal.size(); ++i) {
      exponent = exponent * 10 + (literal[i] - '0');
      if (exponent > 1000000000LL) exponent = 1000000000LL;
    }
    if (negative) exponent = -exponent;
  }
  return int_digits - 1 - first + exponent > 0;
}

// A checked literal read to the nearest double. Out of range, it follows the
// C library: overflow gives infinity, and results below the normal range keep
// their subnormal value or become zero. Empty only when the C locale cannot
// be had.
std::optional<double> read_decimal_literal(std::string_view literal);

}  // namespace qv
