/*
 * Turns JSON values into doubles, booleans and linear-light colours. JSON numbers of each kind go
 * through one widening helper, while texts are trimmed, checked against a grammar and then parsed.
 * pixel_scale builds on the full conversion of number, whereas finite_or accepts JSON numbers
 * alone. Functions that take a pointer test it for null before reading.
 */
#include "render/js/js.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "base/decimal_text.h"
#include "base/white_space.h"

namespace qv::js {

namespace {

using nlohmann::json;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A trimmed, non-empty text as a decimal literal; NaN when it is not one.
double parse_decimal(std::string_view s) {
  // The sign is removed first because from_chars rejects a leading plus, and it is applied at the
  // end so that "-0" and "-1e-400" both give -0.0.
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (equals_ignoring_case(s, "inf") || equals_ignoring_case(s, "infinity")) return negative ? -kInf : kInf;
  if (equals_ignoring_case(s, "nan")) return kNaN;

  // Check the grammar ourselves; from_chars would accept a prefix and more.
  if (!is_decimal_literal(s)) return kNaN;

  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // from_chars leaves value untouched here and does not say which end was passed, so the text
  // itself decides between infinity and zero.
  if (ec == std::errc::result_out_of_range) {
    // Out of range only far beyond 1e308 or below 1e-323.
    value = decimal_literal_overflows(s) ? kInf : 0.0;
  } else if (ec != std::errc() || end != s.data() + s.size()) {
    return kNaN;
  }
  return negative ? -value : value;
}

double text_number(const std::string& text) {
  std::string_view s = trim_white_space(text);
  // Must come before parse_decimal, which would give NaN for an empty text.
  if (s.empty()) return 0;
  return parse_decimal(s);
}

double json_number_f64(const json& v) {
  // The unsigned test comes first because is_number_integer is also true for unsigned values; read
  // as int64, 18446744073709551615 would become -1.
  if (v.is_number_unsigned()) return static_cast<double>(v.get<uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<int64_t>());
  return v.get<double>();
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The sRGB transfer curve. Byte 10 is 0.0392 and takes the linear segment; byte 11 is 0.0431 and
// takes the power segment.
double srgb_byte_to_linear(int byte) {
  double c = byte / 255.0;
  if (c <= 0.04045) return c / 12.92;
  return std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double number(const json* value) {
  // Single-element arrays unwrap iteratively: deep nesting cannot overflow the stack.
  while (value) {
    switch (value->type()) {
      case json::value_t::null: return 0;
      case json::value_t::boolean: return value->get<bool>() ? 1 : 0;
      case json::value_t::number_integer:
      case json::value_t::number_unsigned:
      case json::value_t::number_float: return json_number_f64(*value);
      case json::value_t::string: return text_number(value->get_ref<const std::string&>());
      case json::value_t::array:
        if (value->empty()) return 0;
        if (value->size() > 1) return kNaN;
        value = &value->front();
        break;
      default: return kNaN;  // object, binary, discarded
    }
  }
  return kNaN;
}

bool truthy(const json* value) {
  if (!value) return false;
  switch (value->type()) {
    case json::value_t::null:
    case json::value_t::discarded: return false;
    case json::value_t::boolean: return value->get<bool>();
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: {
      double d = json_number_f64(*value);
      // d == d is false for NaN, and -0.0 compares equal to 0.
      return d == d && d != 0;
    }
    case json::value_t::string: return !value->get_ref<const std::string&>().empty();
    default: return true;  // arrays, objects, binary
  }
}

json merge(const json& base, const json& over) {
  json out = base.is_object() ? base : json::object();
  if (over.is_object()) {
    // Assignment by key inserts or replaces the whole member, so {"b":{"x":1}} with {"b":{"y":2}}
    // loses x, and a null in over is stored rather than removing the key.
    for (auto it = over.begin(); it != over.end(); ++it) out[it.key()] = it.value();
  }
  return out;
}

double finite_or(const json* value, double fallback) {
  // Booleans and texts are not JSON numbers, so true and "3" give the fallback here although
  // number would convert them.
  if (!value || !value->is_number()) return fallback;
  double d = json_number_f64(*value);
  return std::isfinite(d) ? d : fallback;
}

std::optional<std::array<double, 3>> hex_to_linear(const json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  std::string_view s = trim_white_space(value->get_ref<const std::string&>());
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  // Both lengths are brought to six digits, so "f0a" reads as "ff00aa". Lengths are in bytes, and
  // bytes of non-ASCII characters are rejected later by hex_digit.
  char digits[6];
  if (s.size() == 3) {
    for (size_t i = 0; i < 3; ++i) digits[2 * i] = digits[2 * i + 1] = s[i];
  } else if (s.size() == 6) {
    for (size_t i = 0; i < 6; ++i) digits[i] = s[i];
  } else {
    return std::nullopt;
  }
  std::array<double, 3> out{};
  for (size_t c = 0; c < 3; ++c) {
    int hi = hex_digit(digits[2 * c]);
    int lo = hex_digit(digits[2 * c + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[c] = srgb_byte_to_linear(hi * 16 + lo);
  }
  return out;
}

double pixel_scale(const params::Params& parameters) {
  // "__pixelScale" is second in every effect's key list.
  double scale = number(parameters.at({"__pixelScale", 1}));
  // The second test catches NaN. A JSON null converts to 0, so it ends as 1 just like a missing
  // value or unreadable text.
  if (scale == 0 || scale != scale) return 1;
  return scale;
}

}  // namespace qv::js
