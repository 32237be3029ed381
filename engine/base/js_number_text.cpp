/*
 * Turns numbers and JSON values into script text. Both value writers walk the value recursively
 * and bring its numbers to a double before one shared layout routine prints them. They part ways
 * on strings, objects, non-finite numbers and nulls inside arrays: one writes JSON, the other the
 * script's plain string conversion. The JSON writers append to the caller's string and leave what
 * is already there.
 */
#include "base/js_number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace qv {

namespace {

double number_of(const nlohmann::json& v) {
  // Unsigned is asked first because is_number_integer is true for it too; read as signed, a value
  // from 2^63 up would turn negative.
  if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
  return v.get<double>();
}

void append_json_string(std::string& out, const std::string& s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not count as below 0x20 where char is signed.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

}  // namespace

std::string js_number_string(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  // Also true for -0.0, which therefore loses its sign.
  if (v == 0.0) return "0";
  // Shortest round-trip digits d1.d2...dk e X, laid out as the script does.
  std::array<char, 64> buf{};
  // Without a precision, to_chars gives the fewest digits that read back to the same double. The
  // sign is written separately below.
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v), std::chars_format::scientific);
  std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  std::string out;
  if (v < 0) out.push_back('-');
  const std::size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits.push_back(c);
  }
  int exp10 = 0;
  // from_chars does not accept a leading '+', so it is stepped over; a '-' is left for it to read.
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  const int k = static_cast<int>(digits.size());
  const int n = exp10 + 1;  // value = 0.digits x 10^n
  // Whole numbers, padded with zeros: 1e20 has k = 1 and n = 21, so 20 zeros follow the digit.
  // 1e21 has n = 22 and falls through to the exponent form.
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    // The point falls inside the digits: 123.456 has digits 123456 and n = 3, so three stand
    // before it.
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    // 0.000001 has n = -5 and gets five zeros after the point; 1e-7 has n = -6 and takes the
    // exponent form.
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    // The exponent counts from the first digit, hence n - 1: 1.5e-7 has n = -6 and prints -7.
    // to_string adds no leading zeros, unlike to_chars, which writes at least two exponent digits.
    out += n - 1 >= 0 ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

void js_json_number(std::string& out, double v) {
  if (std::isfinite(v))
    out += js_number_string(v);
  else
    out += "null";
}

// Recurses once per nesting level, so stack use grows with the depth of the value.
void js_json(const nlohmann::json* value, std::string& out) {
  if (value == nullptr) {
    out += "null";
    return;
  }
  switch (value->type()) {
    case nlohmann::json::value_t::boolean: out += value->get<bool>() ? "true" : "false"; return;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: js_json_number(out, number_of(*value)); return;
    case nlohmann::json::value_t::string: append_json_string(out, value->get_ref<const std::string&>()); return;
    case nlohmann::json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const nlohmann::json& e : *value) {
        if (!first) out.push_back(',');
        first = false;
        js_json(&e, out);
      }
      out.push_back(']');
      return;
    }
    case nlohmann::json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = value->begin(); it != value->end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, it.key());
        out.push_back(':');
        js_json(&it.value(), out);
      }
      out.push_back('}');
      return;
    }
    default: out += "null"; return;
  }
}

std::string js_string(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return js_number_string(number_of(value));
    case nlohmann::json::value_t::string: return value.get<std::string>();
    case nlohmann::json::value_t::object: return "[object Object]";
    case nlohmann::json::value_t::array: {
      std::string out;
      bool first = true;
      for (const nlohmann::json& e : value) {
        if (!first) out += ',';
        first = false;
        // A null element adds nothing but keeps its comma: [null, 1, "x"] gives ",1,x". Nested
        // arrays lose their brackets, so [[1, 2], 3] gives "1,2,3".
        if (!e.is_null()) out += js_string(e);
      }
      return out;
    }
    default: return "null";
  }
}

}  // namespace qv
