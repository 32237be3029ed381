/*
 * Handles UTF-8 text by JavaScript's rules: white space, trimming, upper case, splitting, and the
 * string form of JSON values. The trimming and space-removing loops walk the text through
 * decode_utf8 and js_space, and a malformed byte counts as one character of length 1, so each walk
 * moves forward. Results of js_trim and WordSplit::next are views into the caller's text, which
 * has to outlive them. Upper case goes through UTF-16, because ICU's mapping works on that.
 */
#include "render/shared/script_text/script_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <unicode/ustring.h>

namespace qv::script {

namespace {

// The length of the white-space character that ends `s`, or 0.
size_t space_at_back(std::string_view s) {
  // Steps back over at most three continuation bytes (10xxxxxx) to reach a possible lead byte.
  size_t n = 1;
  while (n < 4 && n < s.size() && (static_cast<unsigned char>(s[s.size() - n]) & 0xC0) == 0x80) ++n;
  size_t used;
  const char32_t c = decode_utf8(s.substr(s.size() - n), &used);
  // The character counts only if it fills the tail exactly: E3 80 80 decodes to U+3000 with used 3
  // and n 3. A broken tail decodes to U+FFFD, which is not white space, and gives 0.
  return used == n && js_space(c) ? n : 0;
}

std::string number_text(double v) {
  // Minus zero compares equal to 0, so it loses its sign here.
  if (v == 0) return "0";
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  // Below 1e21 a whole number has at most 21 digits and a sign, which fits the buffer. to_chars
  // writes no terminator, so r.ptr marks the end.
  if (v == std::floor(v) && std::fabs(v) < 1e21) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
    return std::string(buf, r.ptr);
  }
  // Shortest digits and exponent, then written out in full.
  char buf[64];
  // With no precision given, to_chars writes the fewest digits that read back as the same double.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  // The text after the e carries its own sign, such as -07 or +21, and atoi takes both. The
  // std::string supplies the terminator that atoi needs.
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  const int point = exponent + 1;  // digits before the decimal point
  // 1e-7 has the digit 1 and exponent -7, so point is -6 and six zeros go between the decimal
  // point and the digit: 0.0000001.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    // 1e21 has one digit and point 22, so 21 zeros follow it.
    out += digits;
    out.append(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    // 12.5 arrives as 1.25e+01: digits 125 and point 2 give 12, then the decimal point, then 5.
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  }
  return out;
}

}  // namespace

char32_t decode_utf8(std::string_view s, size_t* used) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  size_t n;
  char32_t v, min;
  *used = 1;
  if (c < 0x80) return c;
  if ((c & 0xE0) == 0xC0) {
    n = 2, v = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, v = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, v = c & 0x07, min = 0x10000;
  } else {
    return 0xFFFD;
  }
  // The length is tested before the loop, which would otherwise read past the end of a sequence
  // that was cut short.
  if (s.size() < n) return 0xFFFD;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0xFFFD;
    v = (v << 6) | (b(i) & 0x3F);
  }
  // min is the smallest value that needs n bytes, so a lower one is an overlong form: C0 80
  // decodes to 0, below 0x80. Surrogates and values above U+10FFFF are refused as well, and used
  // stays 1 for all of them.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0xFFFD;
  *used = n;
  return v;
}

bool js_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::string_view js_trim(std::string_view text) {
  while (!text.empty()) {
    size_t used;
    if (!js_space(decode_utf8(text, &used))) break;
    text.remove_prefix(used);
  }
  while (!text.empty()) {
    const size_t n = space_at_back(text);
    if (n == 0) break;
    text.remove_suffix(n);
  }
  return text;
}

std::string js_upper(std::string_view text) {
  if (text.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // Each conversion runs twice, first without a buffer to learn the length and then to fill one.
  // The measuring call reports an overflow in status, and ICU functions return at once when handed
  // a failure, hence the resets.
  u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
  status = U_ZERO_ERROR;
  std::u16string wide(static_cast<size_t>(length), u'\0');
  u_strFromUTF8WithSub(wide.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                       nullptr, &status);
  status = U_ZERO_ERROR;
  // The result is measured anew because the mapping can change the length: one ß becomes two
  // letters. The empty locale name selects the root locale, so the user's language has no effect.
  const int32_t upper_length = u_strToUpper(nullptr, 0, wide.data(), length, "", &status);
  status = U_ZERO_ERROR;
  std::u16string up(static_cast<size_t>(upper_length), u'\0');
  u_strToUpper(up.data(), upper_length, wide.data(), length, "", &status);
  status = U_ZERO_ERROR;
  int32_t utf8_length = 0;
  u_strToUTF8(nullptr, 0, &utf8_length, up.data(), upper_length, &status);
  status = U_ZERO_ERROR;
  std::string out(static_cast<size_t>(utf8_length), '\0');
  u_strToUTF8(out.data(), utf8_length, nullptr, up.data(), upper_length, &status);
  // The buffers have no room for a terminator; ICU reports that as a warning, which U_FAILURE does
  // not count.
  return U_FAILURE(status) ? std::string(text) : out;
}

std::string without_space(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    size_t used;
    const char32_t c = decode_utf8(text, &used);
    if (!js_space(c)) out.append(text.substr(0, used));
    text.remove_prefix(used);
  }
  return out;
}

std::string js_string(const nlohmann::json* value) {
  if (!value || value->is_null()) return "";
  if (value->is_boolean()) return value->get<bool>() ? "true" : "false";
  if (value->is_string()) return value->get<std::string>();
  // The unsigned test comes first because is_number_integer is also true for unsigned values, and
  // those above the int64_t range would not survive that conversion.
  if (value->is_number_unsigned()) return std::to_string(value->get<uint64_t>());
  if (value->is_number_integer()) return std::to_string(value->get<int64_t>());
  if (value->is_number()) return number_text(value->get<double>());
  if (value->is_array()) {
    std::string out;
    bool first = true;
    for (const nlohmann::json& member : *value) {
      if (!first) out += ',';
      first = false;
      // Members convert recursively, so nested arrays flatten and null leaves an empty place:
      // [1,[2,3],null] becomes 1,2,3, with a trailing comma.
      out += js_string(&member);
    }
    return out;
  }
  return "[object Object]";
}

std::string_view WordSplit::next() {
  while (!done_) {
    const size_t cut = rest_.find_first_of(std::string{first_, second_});
    std::string_view piece = rest_.substr(0, cut);
    // With no separator left, piece already holds the whole rest; done_ ends the iteration only
    // after this last piece has been looked at.
    if (cut == std::string_view::npos) {
      done_ = true;
      rest_ = {};
    } else {
      rest_.remove_prefix(cut + 1);
    }
    piece = js_trim(piece);
    if (!piece.empty()) return piece;
  }
  return {};
}

}  // namespace qv::script
