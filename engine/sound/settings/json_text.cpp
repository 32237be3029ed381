#include "sound/settings/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "base/json_read.h"

namespace qvsound {

namespace {

// Shortest round-trip digits of a finite, non-zero |value| and the decimal
// exponent of the first digit: |value| = d.ddd × 10^exp10.
struct Digits {
  char digits[24];
  int count = 0;
  int exp10 = 0;
};

Digits shortest_digits(double magnitude) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  Digits d;
  const char* p = buf;
  const char* end = res.ptr;
  // "d[.ddd]e±xx"
  while (p < end && *p != 'e') {
    if (*p != '.') d.digits[d.count++] = *p;
    ++p;
  }
  if (p < end) ++p;  // 'e'
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  int e = 0;
  for (; p < end; ++p) e = e * 10 + (*p - '0');
  d.exp10 = negative ? -e : e;
  return d;
}

void append_exponent(std::string& out, int e) {
  out.push_back('e');
  if (e < 0) {
    out.push_back('-');
    e = -e;
  }
  char buf[8];
  auto res = std::to_chars(buf, buf + sizeof buf, e);
  out.append(buf, res.ptr);
}

void append_string(std::string& out, const std::string& s) {
  // The library's own escaping, with bad UTF-8 replaced instead of thrown.
  out += nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A scalar, or the opening bracket of a container.
void append_leaf(std::string& out, const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::object:
      out.push_back('{');
      return;
    case T::array:
      out.push_back('[');
      return;
    case T::string:
      append_string(out, v.get_ref<const std::string&>());
      return;
    case T::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case T::number_integer: {
      char buf[32];
      auto res = std::to_chars(buf, buf + sizeof buf, v.get<std::int64_t>());
      out.append(buf, res.ptr);
      return;
    }
    case T::number_unsigned: {
      char buf[32];
      auto res = std::to_chars(buf, buf + sizeof buf, v.get<std::uint64_t>());
      out.append(buf, res.ptr);
      return;
    }
    case T::number_float:
      append_number(out, v.get<double>());
      return;
    case T::null:
    case T::binary:
    case T::discarded:
      break;
  }
  out += "null";
}

// One open container and the next of its items to write.
struct Open {
  const nlohmann::json* container;
  nlohmann::json::const_iterator next;
  bool first = true;
};

// Walks with an explicit stack, so no nesting depth can exhaust the call
// stack. The object map is ordered by std::less<std::string>, which compares
// bytes as unsigned chars: keys come out in ascending byte order.
void append_value(std::string& out, const nlohmann::json& root) {
  std::vector<Open> open;
  auto enter = [&](const nlohmann::json& v) {
    append_leaf(out, v);
    if (v.is_object() || v.is_array()) open.push_back({&v, v.cbegin()});
  };
  enter(root);
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.container->cend()) {
      out.push_back(top.container->is_object() ? '}' : ']');
      open.pop_back();
      continue;
    }
    if (!top.first) out.push_back(',');
    top.first = false;
    auto item = top.next++;
    if (top.container->is_object()) {
      append_string(out, item.key());
      out.push_back(':');
    }
    enter(*item);  // may reallocate `open`; `top` is not used after this
  }
}

}  // namespace

void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (std::signbit(value)) out.push_back('-');
  double magnitude = std::fabs(value);
  if (magnitude == 0.0) {
    out += "0.0";
    return;
  }
  Digits d = shortest_digits(magnitude);
  // Position of the decimal point counted from the first digit.
  int point = d.exp10 + 1;
  if (point > -5 && point <= 16) {
    if (point <= 0) {
      out += "0.";
      out.append(static_cast<size_t>(-point), '0');
      out.append(d.digits, static_cast<size_t>(d.count));
    } else if (point >= d.count) {
      out.append(d.digits, static_cast<size_t>(d.count));
      out.append(static_cast<size_t>(point - d.count), '0');
      out += ".0";
    } else {
      out.append(d.digits, static_cast<size_t>(point));
      out.push_back('.');
      out.append(d.digits + point, static_cast<size_t>(d.count - point));
    }
    return;
  }
  out.push_back(d.digits[0]);
  if (d.count > 1) {
    out.push_back('.');
    out.append(d.digits + 1, static_cast<size_t>(d.count - 1));
  }
  append_exponent(out, d.exp10);
}

std::string number_text(double value) {
  std::string out;
  append_number(out, value);
  return out;
}

std::string compact_text(const nlohmann::json& value) {
  std::string out;
  append_value(out, value);
  return out;
}

qv::Result<nlohmann::json> parse_text(std::string_view text) {
  auto value = qv::read_json(text);
  if (value.ok() || qv::json_too_deep(value.error())) return value;
  if (value.error().kind != qv::ErrorKind::invalid)
    return qv::make_error(value.error().kind, "reading JSON text failed (" + value.message() + ")");
  return qv::make_error(qv::ErrorKind::invalid, "the text is not JSON (" + value.message() + ")");
}

}  // namespace qvsound
