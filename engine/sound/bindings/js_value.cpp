/*
 * Converts JSON values to numbers and text by the studio script's rules. js_number switches on the
 * JSON type, sends strings to js_text_number and calls itself for the element of a one-element
 * list. js_text_number trims, then tries a base prefix, then a signed decimal or "Infinity", and
 * gives NaN for whatever is left.
 */
#include "sound/bindings/js_value.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "base/decimal_text.h"
#include "base/js_number_text.h"

namespace qvsound {

namespace {

using nlohmann::json;

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// The code point of a well-formed UTF-8 sequence at s[i, i + len); none
// (U+FFFF, not a space) when malformed.
char32_t decode(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    len = 1;
    return b;
  }
  // The lead byte tells the length; 0 marks a continuation byte standing where a sequence should
  // begin.
  std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) {
    len = 1;
    return 0xFFFF;
  }
  // Keeps the payload bits of the lead byte. For C2 A0 that is 2, and the loop adds six bits from
  // A0 to give U+00A0.
  char32_t c = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) {
      len = 1;
      return 0xFFFF;
    }
    c = (c << 6) | (cb & 0x3F);
  }
  len = n;
  return c;
}

std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    std::size_t len = 0;
    if (!is_space(decode(s, 0, len))) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    // Steps back over at most three continuation bytes, the most a UTF-8 sequence has, to find
    // where the last character starts.
    for (int k = 0; k < 3 && start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80; ++k) --start;
    std::size_t len = 0;
    char32_t c = decode(s, start, len);
    // A sequence that does not end exactly at the end of the text is malformed, and trimming stops
    // there.
    if (start + len != s.size() || !is_space(c)) break;
    s.remove_suffix(len);
  }
  return s;
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than any base used, so the caller's d >= base test rejects the character.
  return 99;
}

// nlohmann keeps integers apart from floats; the script sees one double.
double number_of(const json& v) {
  // Must come before the next test, because is_number_integer is also true for unsigned values and
  // those above the int64 range would be read wrongly.
  if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
  return v.get<double>();
}

}  // namespace

double js_text_number(std::string_view text) {
  std::string_view s = trim(text);
  if (s.empty()) return 0.0;
  // A prefix needs at least one digit after it. A signed text such as "-0x1F" starts with the
  // sign, misses this branch and ends as NaN.
  if (s.size() >= 3 && s[0] == '0') {
    int base = 0;
    if (s[1] == 'x' || s[1] == 'X') base = 16;
    if (s[1] == 'o' || s[1] == 'O') base = 8;
    if (s[1] == 'b' || s[1] == 'B') base = 2;
    if (base != 0) {
      double value = 0.0;
      for (char c : s.substr(2)) {
        int d = digit_value(c);
        if (d >= base) return nan_value;
        // Accumulates in a double, so long texts round instead of wrapping: "0x1F" gives 1 * 16 +
        // 15 = 31.
        value = value * base + d;
      }
      return value;
    }
  }
  std::string_view body = s;
  bool negative = false;
  // The sign is taken off by hand because std::from_chars does not accept a plus.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == "Infinity") return negative ? -infinity : infinity;
  // Needed before std::from_chars, which would also accept words such as "inf" and "nan".
  if (!qv::is_decimal_literal(body)) return nan_value;
  double value = 0.0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // from_chars reports too large and too small alike and leaves value unset, so the text decides:
  // 1e400 becomes infinity, 1e-400 becomes 0.
  if (ec == std::errc::result_out_of_range) {
    value = qv::decimal_literal_overflows(body) ? infinity : 0.0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return nan_value;
  }
  return negative ? -value : value;
}

double js_number(const json* value) {
  if (value == nullptr) return nan_value;
  switch (value->type()) {
    case json::value_t::null: return 0.0;
    case json::value_t::boolean: return value->get<bool>() ? 1.0 : 0.0;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return number_of(*value);
    case json::value_t::string: return js_text_number(value->get_ref<const std::string&>());
    case json::value_t::array: {
      if (value->empty()) return 0.0;
      if (value->size() > 1) return nan_value;
      const json& only = (*value)[0];
      // The script turns a list into text first, and "true" or "[object Object]" is not a number,
      // although true alone gives 1.
      if (only.is_boolean() || only.is_object()) return nan_value;
      return js_number(&only);
    }
    default: return nan_value;
  }
}

std::string js_string(const json& value) { return qv::js_string(value); }

}  // namespace qvsound
