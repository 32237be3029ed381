/*
 * Reads a JSON colour value into three channels by turning it into text, then into UTF-16 units,
 * then reading two units per channel as hex. Bad input never raises an error here: a channel
 * without a leading digit becomes NaN and travels on to the caller.
 */
#include "render/fx/spark_field/color.h"

#include <cmath>
#include <limits>
#include <string>

#include "render/shared/script_text/script_text.h"

namespace qv::fx::spark_field {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

int hex_digit(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

template <class Units>
double leading_hex(const Units& units, size_t from, size_t to) {
  // NaN stands for "no digit yet", so the first digit starts from 0. "1g" gives 1 and "g1" stays
  // NaN.
  double v = nan;
  for (size_t i = from; i < to; ++i) {
    const int d = hex_digit(units[i]);
    if (d < 0) break;
    v = (std::isnan(v) ? 0.0 : v * 16.0) + d;
  }
  return v;
}

// UTF-8 to UTF-16 code units; a malformed byte becomes U+FFFD.
std::u16string utf16(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
    // The length test comes first, so the loop below cannot read past the end of a cut-off
    // sequence.
    bool ok = len > 0 && i + len <= text.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      ok = (c >> 6) == 2;
      cp = (cp << 6) | (c & 0x3f);
    }
    if (!ok) {
      out.push_back(0xfffd);
      // Only one byte is skipped, so the bytes after a bad one are decoded afresh.
      ++i;
      continue;
    }
    // Code points above U+FFFF need a surrogate pair: U+1F600 becomes D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

}  // namespace

double parse_hex(std::string_view text) { return leading_hex(text, 0, text.size()); }

Rgb hex_to_rgb(const nlohmann::json* value) {
  std::string text;
  const bool falsy = !value || value->is_null() || (value->is_boolean() && !value->get<bool>()) ||
                     (value->is_number() && (value->get<double>() == 0 || std::isnan(value->get<double>()))) ||
                     (value->is_string() && value->get_ref<const std::string&>().empty());
  if (falsy)
    text = "#fff";
  else if (value->is_string())
    text = value->get<std::string>();
  else
    text = script::js_string(value);
  if (const size_t hash = text.find('#'); hash != std::string::npos) text.erase(hash, 1);
  std::u16string units = utf16(text);
  // "f80" becomes "ff8800".
  if (units.size() == 3) units = {units[0], units[0], units[1], units[1], units[2], units[2]};
  Rgb rgb{};
  for (size_t c = 0; c < 3; ++c) {
    // Both bounds are held to the text's length, so five units "12345" leave "5" for the last
    // channel, 5 / 255.
    const size_t from = std::min(units.size(), 2 * c), to = std::min(units.size(), 2 * c + 2);
    rgb[c] = leading_hex(units, from, to) / 255.0;
  }
  return rgb;
}

}  // namespace qv::fx::spark_field
