/*
 * Turns loosely typed JSON parameters into the numbers, colours, choice indices and strings that
 * the drawing code takes, with a script's rules for text, NaN and rounding. The choice, colour and
 * face readers work on a value's text and end in a fallback, so odd input gives a usable answer
 * instead of an error. The numbers go through one table of bounds that a single loop walks. No
 * state is kept between calls, so the order of calls does not matter.
 */
#include "render/fx/brand_generator2/readers.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "base/js_number_text.h"
#include "render/fx/brand_generator2/keys.h"
#include "render/fx/brand_generator2/text.h"
#include "render/js/js.h"
#include "render/shared/script_text/script_text.h"

namespace qv::fx::brand_generator2 {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr std::string_view kInherited[] = {
    "valueOf",          "toString",         "__proto__",        "constructor",
    "isPrototypeOf",    "hasOwnProperty",   "toLocaleString",   "__defineGetter__",
    "__defineSetter__", "__lookupGetter__", "__lookupSetter__", "propertyIsEnumerable",
};

// Compared exactly and with case, so a display name such as "JetBrains Mono" does not match its
// slug.
constexpr std::string_view kSlugs[] = {
    "inter", "open-sans", "montserrat", "lato", "raleway", "poppins", "anton", "archivo-black",
    "plus-jakarta-sans", "bricolage-grotesque", "merriweather", "libre-mirelvane", "playfair-display", "bitter",
    "lora", "zilla-slab", "ibm-plex-serif", "amiri", "cormorant-tessival", "prata", "redaction-20", "redaction-10",
    "instrument-serif", "lobster-two", "alfa-slab-one", "black-ops-one", "patua-one", "passion-one", "concert-one",
    "bungee", "shrikhand", "abril-fatface", "righteous", "doto", "press-start-2p", "dancing-script", "great-vibes",
    "allura", "ketvane-hand", "comic-neue", "gloria-hallelujah", "berkshire-swash", "pacifico", "parisienne",
    "merienda", "jetbrains-mono", "source-code-pro", "inconsolata", "ibm-plex-mono", "dm-mono", "space-mono-700",
    "space-mono-400", "martian-mono", "chivo-mono", "courier-prime", "geist-mono", "vt323",
};
static_assert(std::size(kSlugs) == 57);

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool own_face(std::string_view s) {
  // 4 characters of prefix and 64 digits make 68; testing the length first keeps the fixed indices
  // below in range.
  if (s.size() != 68) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (lower(s[0]) != 'o' || lower(s[1]) != 'w' || lower(s[2]) != 'n' || s[3] != '-') return false;
  for (size_t i = 4; i < s.size(); ++i)
    if (!is_hex(s[i])) return false;
  return true;
}

// One row resolves one member of P2: both bounds are inclusive, and the member pointer lets one
// loop fill the whole struct.
struct Field {
  const char* key;
  double lo, hi;
  bool rounded;
  double P2::*member;
};

// The rounded rows have whole bounds, so rounding after the clamp cannot leave the range.
constexpr Field kFields[] = {
    {"threshold", 0, 1, false, &P2::threshold},
    {"softness", 0.005, 1, false, &P2::softness},
    {"maxMarks", 1, 250, false, &P2::maxMarks},
    {"spacing", 2, 40, false, &P2::spacing},
    {"seed", 0, 9999, true, &P2::seed},
    {"readArea", 0.1, 4, false, &P2::readArea},
    {"settle", 0, 1, false, &P2::settle},
    {"markSize", 0.1, 8, false, &P2::markSize},
    {"variety", 0, 1, false, &P2::variety},
    {"sizeByDetail", 0, 2, false, &P2::sizeByDetail},
    {"stroke", 0.25, 12, false, &P2::stroke},
    {"leadMarks", 0, 3, true, &P2::leadMarks},
    {"labelSize", 0.2, 6, false, &P2::labelSize},
    {"neighbours", 1, 5, true, &P2::neighbours},
    {"reach", 1, 150, false, &P2::reach},
    {"linkFollow", 0, 1, false, &P2::linkFollow},
    {"linkWeight", 0.1, 8, false, &P2::linkWeight},
    {"linkBend", 0, 1, false, &P2::linkBend},
    {"margin", 0, 25, false, &P2::margin},
    {"gridColumns", 2, 80, true, &P2::gridColumns},
    {"chainCount", 1, 60, true, &P2::chainCount},
    {"chainAngle", 0, 720, false, &P2::chainAngle},
    {"chainRadius", 1, 120, false, &P2::chainRadius},
    {"chainStep", 0.3, 0.995, false, &P2::chainStep},
    {"chainDotSize", 0.25, 16, false, &P2::chainDotSize},
    {"pictureGamma", 0.2, 4, false, &P2::pictureGamma},
    {"accentTint", 0, 1, false, &P2::accentTint},
    {"overlayOpacity", 0, 1, false, &P2::overlayOpacity},
    {"typeSize", 0.2, 6, false, &P2::typeSize},
    {"typeTracking", 0, 0.6, false, &P2::typeTracking},
    {"pictureStrength", 0, 1, false, &P2::pictureStrength},
    {"pictureContrast", -100, 200, false, &P2::pictureContrast},
    {"pictureBrightness", -100, 100, false, &P2::pictureBrightness},
    {"emissiveGain", 0, kInf, false, &P2::emissiveGain},
    {"animCycles", 1, 8, true, &P2::animCycles},
    {"animStrength", 0, 1, false, &P2::animStrength},
};
// A new member of P2 needs a row here and a new count; without a row it would stay 0.
static_assert(std::size(kFields) == 36);

}  // namespace

double js_max(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  // Equal values differ only as zeros of opposite sign: the maximum of -0 and +0 is +0, and js_min
  // gives -0.
  if (a == b) return std::signbit(a) ? b : a;
  return a > b ? a : b;
}

double js_min(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return kNaN;
  if (a == b) return std::signbit(a) ? a : b;
  return a < b ? a : b;
}

double js_round(double v) {
  if (!std::isfinite(v)) return v;
  // Starting from the ceiling avoids adding 0.5, which can itself round up. 2.5 gives c = 3 and
  // stays 3, 2.4 gives 3 and drops to 2, and -2.5 gives -2.
  const double c = std::ceil(v);
  return c - 0.5 > v ? c - 1 : c;
}

double at_least_1(double v) { return std::isnan(v) || v > 1 ? v : 1; }

uint32_t to_uint32(double v) {
  if (!std::isfinite(v)) return 0;
  // fmod keeps the sign of its input, so a negative remainder is lifted by 2^32: -1 becomes
  // 4294967295.
  const double m = std::fmod(std::trunc(v), 4294967296.0);
  return static_cast<uint32_t>(m < 0 ? m + 4294967296.0 : m);
}

std::string text_or_undefined(const nlohmann::json* value) { return value ? js_string(*value) : "undefined"; }

// An absent value takes part as the text "undefined" and can match a name. On duplicate names the
// first index wins.
double lookup(const nlohmann::json* value, std::initializer_list<std::string_view> names, double fallback) {
  const std::string text = text_or_undefined(value);
  double i = 0;
  for (std::string_view name : names) {
    if (name == text) return i;
    ++i;
  }
  // Tried after the caller's names, so a choice that shares one of these texts still gets its
  // index.
  for (std::string_view name : kInherited)
    if (name == text) return kNaN;
  return fallback;
}

std::array<double, 3> hex_rgb(const nlohmann::json* value, std::string_view fallback) {
  const std::string text = !value || value->is_null() ? std::string(fallback) : js_string(*value);
  std::string digits;
  for (char c : script::js_trim(text))
    if (c != '#') digits.push_back(c);
  // The short form doubles each digit, so "abc" becomes "aabbcc". Other lengths than 3 and 6 are
  // left alone and fail the next test.
  if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
  bool hex = digits.size() == 6;
  for (char c : digits) hex = hex && is_hex(c);
  // Only six checked hex digits reach stoul, so it can neither throw nor overflow.
  if (hex) {
    const unsigned long n = std::stoul(digits, nullptr, 16);
    return {((n >> 16) & 255) / 255.0, ((n >> 8) & 255) / 255.0, (n & 255) / 255.0};
  }
  // This ends the recursion: the call below passes the fallback as the value, so a fallback that
  // does not parse arrives here and gives black.
  if (value && value->is_string() && value->get_ref<const std::string&>() == fallback) return {0, 0, 0};
  const nlohmann::json own(fallback);
  return hex_rgb(&own, fallback);
}

std::string brand2_family(const nlohmann::json* value) {
  if (value && value->is_string()) {
    const std::string& s = value->get_ref<const std::string&>();
    for (std::string_view slug : kSlugs)
      if (s == slug) return s;
    // The name is returned with its case unchanged, although the prefix test ignores case.
    if (own_face(s)) return s;
  }
  return "\"" + text_or_undefined(value) + "\", ui-monospace, monospace";
}

// Null and absent become empty text here, unlike in text_or_undefined, so an unset text draws
// nothing.
std::string P2::case_of(const params::Get& values, const nlohmann::json* value) {
  return case_of_str(values, !value || value->is_null() ? std::string() : js_string(*value));
}

std::string P2::case_of_str(const params::Get& values, std::string_view text) {
  return js::truthy(at(values, "caps")) ? script::js_upper(text) : std::string(text);
}

P2 brand2_params(const params::Get& values, const params::Get& defaults) {
  P2 p{};
  for (const Field& f : kFields) {
    double v = js::number(at(values, f.key));
    // The one member that never looks at `defaults`: anything not finite gives 1, and there is no
    // upper limit.
    if (f.member == &P2::emissiveGain) {
      p.*f.member = !std::isfinite(v) ? 1 : v < 0 ? 0 : v;
      continue;
    }
    if (!std::isfinite(v)) v = js::number(at(defaults, f.key));
    if (!std::isnan(v)) {
      // The clamp comes before the rounding, so 9998.5 passes the clamp and then rounds to 9999. A
      // default runs through the same two steps.
      v = v < f.lo ? f.lo : v > f.hi ? f.hi : v;
      if (f.rounded) v = js_round(v);
    }
    p.*f.member = v;
  }
  return p;
}

}  // namespace qv::fx::brand_generator2
