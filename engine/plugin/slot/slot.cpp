/*
 * Turns loosely typed JSON and text into plain values, with defaults in place of errors when the
 * input is missing or malformed. `doc_from` reads its members through `member` and `finite` and
 * leaves the background to `paper`, which returns linear colour with alpha. Trimming and splitting
 * share `next_code_point`, so they work on whole UTF-8 characters. The pointer and frame index
 * functions at the end stand alone.
 */
#include "plugin/slot/slot.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Gives null both for a missing name and for a value that is not an object, which lets callers
// pass the result straight to `finite`. The pointer leads into `object` and is valid only while
// that lives unchanged.
const nlohmann::json* member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::optional<double> finite(const nlohmann::json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  double v = value->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// One UTF-8 code point at `i` (advanced past it); invalid bytes read as
// U+FFFD one byte at a time.
char32_t next_code_point(std::string_view s, size_t& i) {
  // `char` may be signed; without the cast a byte such as 0xE2 would be negative and fail the
  // shift tests below.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  // The leading bits give the length: 0xE2 >> 4 is 0xE, so three bytes. A continuation byte such
  // as 0x80 matches none and gives 0.
  size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      // Skips only the lead byte, so a valid character after a broken sequence is still read: E2
      // 41 42 gives U+FFFD, then "A" and "B".
      ++i;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  i += n;
  return c;
}

std::string_view trim_white_space(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t i = start;
    if (!is_white_space(next_code_point(s, i))) break;
    start = i;
  }
  // Scans forward and remembers the end of the last character that is not white space. For text of
  // white space only, `end` stays at `start` and the result is empty.
  size_t end = start;
  for (size_t i = start; i < s.size();) {
    char32_t c = next_code_point(s, i);
    if (!is_white_space(c)) end = i;
  }
  return s.substr(start, end - start);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

double srgb_to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

std::optional<std::array<double, 4>> colour_text(std::string_view text) {
  std::string_view t = trim_white_space(text);
  while (!t.empty() && t.front() == '#') t.remove_prefix(1);
  std::string digits(t);
  if (digits.size() == 3) {
    // Doubling characters, not bytes: three bytes that are not three ASCII
    // characters never give six digits.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      return std::nullopt;
    // The list copies the characters before the assignment overwrites `digits`; "abc" becomes
    // "aabbcc".
    digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
  }
  if (digits.size() != 6) return std::nullopt;
  std::array<double, 4> out{0, 0, 0, 1};
  for (int k = 0; k < 3; ++k) {
    int hi = hex_value(digits[2 * k]);
    int lo = hex_value(digits[2 * k + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "0A" this is 10 / 255 = 0.0392, below the 0.04045 limit, so 0.0392 / 12.92 gives about
    // 0.00304.
    out[k] = srgb_to_linear((hi * 16 + lo) / 255.0);
  }
  return out;
}

std::array<double, 4> default_colour() {
  static const std::array<double, 4> c = *colour_text("#0A0A0A");
  return c;
}

void append(std::string& out, const char* name, const std::string& value) {
  // "Doc {" has five characters, so a longer text already holds a member and needs a comma.
  if (out.size() > 5) out += ", ";
  out += name;
  out += ": ";
  out += value;
}

std::string flag(bool b) { return b ? "true" : "false"; }

}  // namespace

// Matches the Unicode White_Space property; the zero width space U+200B is not part of it.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Text is converted from sRGB, while array numbers are taken as they are, without conversion or
// clamping. [1, 0.5, "x"] gives 1, 0.5, 0 and alpha 1; entries after the fourth are ignored.
std::array<double, 4> paper(const nlohmann::json& value) {
  if (value.is_string()) {
    if (auto c = colour_text(value.get_ref<const std::string&>())) return *c;
    return default_colour();
  }
  if (value.is_array() && value.size() >= 3) {
    std::array<double, 4> out{};
    for (size_t k = 0; k < 4; ++k) {
      const double fallback = k == 3 ? 1.0 : 0.0;
      out[k] = k < value.size() ? finite(&value[k]).value_or(fallback) : fallback;
    }
    return out;
  }
  return default_colour();
}

Doc doc_from(const nlohmann::json& doc) {
  Doc d;
  if (const nlohmann::json* bg = member(doc, "background")) d.background = paper(*bg);
  const nlohmann::json* transparent = member(doc, "transparent");
  d.transparent = transparent != nullptr && transparent->is_boolean() && transparent->get<bool>();
  if (const nlohmann::json* tone = member(doc, "tonemap")) {
    const nlohmann::json* enabled = member(*tone, "enabled");
    // Only an explicit `false` switches it off; an empty `tonemap` object leaves it on.
    d.tone_enabled = !(enabled != nullptr && enabled->is_boolean() && !enabled->get<bool>());
    d.exposure = finite(member(*tone, "exposure")).value_or(0.0);
    d.lift = finite(member(*tone, "lift")).value_or(0.0);
    d.contrast = finite(member(*tone, "contrast")).value_or(1.0);
    d.saturation = finite(member(*tone, "saturation")).value_or(1.0);
  }
  // Zero, negative and non-numeric values are ignored, so the default in `Doc` stays.
  if (auto loop = finite(member(doc, "loopSeconds")); loop && *loop > 0) d.loop_seconds = *loop;
  if (auto light = finite(member(doc, "light"))) d.light = *light;
  if (auto scale = finite(member(doc, "renderScale")); scale && *scale > 0) d.render_scale = *scale;
  return d;
}

std::string Doc::text() const {
  std::string out = "Doc {";
  std::string bg = "[";
  for (size_t k = 0; k < 4; ++k) bg += (k ? ", " : "") + shortest(background[k]);
  bg += "]";
  append(out, "background", bg);
  append(out, "transparent", flag(transparent));
  append(out, "tone_enabled", flag(tone_enabled));
  append(out, "exposure", shortest(exposure));
  append(out, "lift", shortest(lift));
  append(out, "contrast", shortest(contrast));
  append(out, "saturation", shortest(saturation));
  append(out, "loop_seconds", shortest(loop_seconds));
  append(out, "light", shortest(light));
  append(out, "render_scale", shortest(render_scale));
  append(out, "sound",
         sound ? "Some(" + sound->key + ", fps " + shortest(sound->fps) + ", origin " + shortest(sound->origin) + ")"
               : std::string("None"));
  out += " }";
  return out;
}

std::vector<std::string> split_colour_list(std::string_view text) {
  std::vector<std::string> pieces;
  std::string piece;
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    char32_t c = next_code_point(text, i);
    if (c == U',' || is_white_space(c)) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      // A moved-from string is valid but its content is unspecified, so it must be cleared before
      // reuse.
      piece.clear();
    } else {
      // Copies the original bytes, so invalid ones are kept instead of turning into U+FFFD. Empty
      // pieces are never stored: "#fff,, #000" gives two.
      piece.append(text.substr(start, i - start));
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

// Builds a JSON Pointer: the segment "a/b" becomes "/a~1b". Escaping in a single pass keeps a
// newly written "~" from being escaped again. No segments give an empty text, which points to the
// whole document.
std::string reaction_pointer(std::span<const std::string> segments) {
  std::string out;
  for (const std::string& segment : segments) {
    out += '/';
    for (char c : segment) {
      if (c == '~') {
        out += "~0";
      } else if (c == '/') {
        out += "~1";
      } else {
        out += c;
      }
    }
  }
  return out;
}

uint64_t clip_frame_index(double t, double fps) {
  // The small addition makes up for rounding: 0.29 * 100 is slightly below 29 in floating point
  // and would otherwise fall to frame 28.
  double f = std::floor(std::max(t, 0.0) * fps + 0.000001);
  if (!(f > 0)) return 0;  // NaN and negatives
  // The limit is 2 to the power of 64. Converting a double that large to `uint64_t` is undefined,
  // so the largest value is returned instead.
  if (f >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(f);
}

}  // namespace qv
