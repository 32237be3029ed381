/*
 * Turns loosely typed parameters into the padded glyph list for the atlas and the uniform block
 * for the shader. The glyph list comes from `source_text`, which picks the characters, and
 * `padded`, which fills the grid. `pack_matrix_params` first settles speed, trail and dust, lets
 * `animate` vary them, and only then derives the clocks, because the churn rate depends on the
 * final speed. `rain_loop_is_explicit` decides in both steps between values that close on the loop
 * and free-running ones. No state is kept between calls.
 */
#include "render/fx/matrix/params.h"

#include <algorithm>
#include <cmath>

#include "render/js/js.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::matrix {

namespace {

using nlohmann::json;

// The half-width katakana U+FF66..U+FF9D, then digits and signs.
std::string detailed_set() {
  std::string s;
  for (char32_t c = 0xFF66; c <= 0xFF9D; ++c) {
    // Every code point in this range takes three bytes in UTF-8: U+FF66 becomes EF BD A6. The
    // range gives 56 characters and the tail 17, 73 in all.
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s + "1234567890:*+-<>|";
}

// The characters of UTF-8 text, one text each; a stray byte is one of its own.
std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte tells the length; a continuation byte or an invalid lead counts as one.
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    // A sequence cut off by the end of the text, or one with a wrong continuation byte, is taken
    // as a single byte. Setting `n` to 1 also ends the loop below, and `i` always advances.
    if (i + n > text.size()) n = 1;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) n = 1;
    out.emplace_back(text.substr(i, n));
    i += n;
  }
  return out;
}

using reading::number_or;

std::string source_text(const json* set, const json* custom) {
  if (set && set->is_string() && set->get_ref<const std::string&>() == "custom") {
    // An absent value, 0 or false gives an empty text, which ends as "01" below; the number 12345
    // gives its five digits.
    std::string text = js::truthy(custom) ? js_string(custom) : std::string();
    // Trim script white space at both ends.
    const auto parts = characters(text);
    // The kept characters are the half-open range a..b. Trimming goes by character, not by byte,
    // because several of these spaces take two or three bytes; spaces between other characters
    // stay.
    size_t a = 0, b = parts.size();
    const auto space = [](const std::string& g) {
      static const char* spaces[] = {"\t", "\n", "\v", "\f", "\r", " ", "\u00A0", "\u1680", "\u2000", "\u2001",
                                     "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009",
                                     "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000", "\uFEFF"};
      for (const char* s : spaces)
        if (g == s) return true;
      return false;
    };
    while (a < b && space(parts[a])) ++a;
    while (b > a && space(parts[b - 1])) --b;
    std::string trimmed;
    for (size_t i = a; i < b; ++i) trimmed += parts[i];
    return trimmed.empty() ? "01" : trimmed;
  }
  // An unknown name, or a set that is no text, falls through to the detailed set.
  if (set && set->is_string()) {
    if (auto r = matrix_ramp(set->get_ref<const std::string&>())) return *r;
  }
  return detailed_set();
}

// The column count is the square root rounded up, then the rows are as many as needed. 73 glyphs
// give 9 columns and 9 rows, so 81; 29 give 6 columns and 5 rows, so 30. An empty list would
// become a single "1".
std::vector<std::string> padded(const std::string& text) {
  std::vector<std::string> g = characters(text);
  const double n = static_cast<double>(g.size());
  const size_t cols = static_cast<size_t>(std::max(std::ceil(std::sqrt(n)), 1.0));
  const size_t target = static_cast<size_t>(std::max(std::ceil(n / static_cast<double>(cols)), 1.0)) * cols;
  const std::string last = g.empty() || g.back().empty() ? "1" : g.back();
  while (g.size() < target) g.push_back(last);
  return g;
}

const json* member(const json& o, const char* name) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(name);
  return it == o.end() ? nullptr : &*it;
}

// Repeatable noise from 0 up to 1: the same `k` and `c` give the same value, and `c` selects a
// separate sequence. Subtracting the floor keeps negative products in range too, as -0.25 gives
// 0.75.
double hash_fract(double k, double c) {
  const double v = std::sin(k * 12.9898 + c) * 43758.5453;
  return v - std::floor(v);
}

// Smooth noise between -1 and 1. It blends the hashes of the two neighbouring whole numbers with a
// weight whose slope is 0 at both ends, so there is no kink where one interval meets the next.
double wander(double x, double c) {
  const double i = std::floor(x), f = x - i;
  const double a = hash_fract(i, c), b = hash_fract(i + 1, c);
  const double value = a + (b - a) * (3 - 2 * f) * f * f;
  return 2 * value - 1;
}

// The index of the current step among `n` per loop, from 0 to n - 1; `n` has to be at least 1.
// With n = 4, a progress of 0.6 gives 2 and a progress of 1 wraps to 0. The second `fmod` brings a
// negative progress into range.
double tick(double q, double n) {
  const double t = std::fmod(std::floor(q * n), n);
  return std::fmod(t + n, n);
}

}  // namespace

// Names must match exactly. "custom" is not in this table because `source_text` handles it
// beforehand.
std::optional<std::string> matrix_ramp(std::string_view name) {
  if (name == "binary") return "01";
  if (name == "blocks") return "░▒▓█";
  if (name == "math") return "+-*/=%<>&|^~√π";
  if (name == "minimal") return ".-=+*#%@";
  if (name == "numeric") return "0123456789";
  if (name == "symbols") return "!@#$%^&*()_+-=[]{}|;':\",./<>?";
  if (name == "standard") return "01アイウエオカキクケコ@#$%&*+=-";
  if (name == "alphabetic") return "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  if (name == "detailed") return detailed_set();
  return std::nullopt;
}

std::string js_string(const json* value) {
  if (!value) return "undefined";
  // Returned directly because `dump` would put quotes around a text.
  if (value->is_string()) return value->get<std::string>();
  return value->dump();
}

std::vector<std::string> padded_matrix_glyphs(const params::Get& params) {
  return padded(source_text(params.at(key("characterSet")), params.at(key("customChars"))));
}

std::vector<std::string> padded_matrix_glyphs(const json& parameters) {
  return padded(source_text(member(parameters, "characterSet"), member(parameters, "customChars")));
}

// Only a JSON number counts: the text "800" gives 300.
double requested_weight(const json* value) {
  if (!value || !value->is_number()) return 300;
  const double w = value->get<double>();
  return std::isfinite(w) ? std::clamp(w, 300.0, 1000.0) : 300;
}

bool rain_loop_is_explicit(const params::Get& params, bool loop_on, double loop_s) {
  if (loop_on && loop_s > 0) return true;
  // `js::number` also reads numeric text, so "2" counts. An unreadable value gives NaN, which
  // fails the comparison and selects no loop.
  if (js::number(params.at(key("motionLoop"))) > 0) return true;
  return js::number(params.at(key("loopDuration"))) > 0;
}

blocks::MatrixParams pack_matrix_params(const params::Get& params, Size size, const AtlasGrid& atlas, bool loop_on,
                                        double time_s, double loop_s, double moves_edge) {
  const json* rain_v = params.at(key("rainColor"));
  const json* fg_v = params.at(key("foreground"));
  // The choice goes by truthiness, before the colour is read: a `rainColor` of 7 still wins over a
  // valid `foreground`.
  const json* ink = js::truthy(rain_v) ? rain_v : js::truthy(fg_v) ? fg_v : nullptr;
  const glyphs::LinearRgba accent = glyphs::ink_color_or(ink, "#00ff41");
  const glyphs::LinearRgba bg = glyphs::ink_color_or(params.at(key("background")), "#020502");

  double speed = number_or(params, key("speed"), 0.44);
  double trail = std::max(number_or(params, key("trail"), 28), 4.0);
  double dust = std::clamp(number_or(params, key("staticDust"), 0.04), 0.0, 1.0);
  const bool explicit_loop = rain_loop_is_explicit(params, loop_on, loop_s);
  const double t = std::isfinite(time_s) ? time_s : 0;

  if (js::truthy(params.at(key("animate")))) {
    const double a = number_or(params, key("animSpeed"), 1);
    const double m = number_or(params, key("animAmount"), 0.5);
    double wx, wy;
    if (explicit_loop) {
      // Inside a loop the wander is taken from the loop clock; `wander` on plain time has no
      // period and would jump at the seam.
      const auto w = motion::loop_wander(motion::loop_clock(params, loop_on, t, loop_s), std::max(a, 0.05), 79);
      wx = w[0];
      wy = w[1];
    } else {
      const double x = t * std::max(a, 0.05);
      wx = wander(0.82 * x, 2979.801);
      wy = wander(1.37 * x + 3.7, 3632.71689);
    }
    const double mm = std::clamp(m, 0.0, 1.5);
    // With `animAmount` 1 the trail varies between 0.75 and 1.25 times its length, and dust gains
    // 0 to 0.05. The lower bound of 4 is applied again because the factor can go under it.
    trail = std::max(trail * (wx * 0.25 * mm + 1), 4.0);
    dust = std::clamp(dust + (wy * 0.5 + 0.5) * 0.05 * mm, 0.0, 1.0);
    // An animated speed never falls below 0.05, even when `speed` is 0.
    speed = std::clamp(speed * (a * 0.6 + 0.4), 0.05, 3.0);
  }

  // The glyph churn rate per second, 6 at speed 1. It uses the speed after `animate` has changed
  // it.
  const float r = 2.0f * static_cast<float>(speed) + 4.0f;
  double rain_time, loop_len, churn, dust_tick;
  if (explicit_loop) {
    const motion::LoopClock lc = motion::loop_clock(params, loop_on, t, loop_s);
    const double L = lc.loop, q = lc.progress;
    if (std::isnan(r) || std::max(r, 0.0f) <= 0.0001f) {
      churn = 0;
    } else {
      // A whole number of churns per loop lets the ticks wrap at the seam without a short step:
      // 5.2 a second over 4 s is 20.8, rounded to 21.
      churn = tick(q, std::max(std::floor(static_cast<double>(r) * L + 0.5), 1.0));
    }
    dust_tick = tick(q, std::max(std::floor(6 * L + 0.5), 1.0));
    rain_time = q * L;
    loop_len = L;
  } else {
    // Time is narrowed before the product, so the floor is taken of an f32 result; in f64 it could
    // land on the other side of a whole number.
    const float tf = static_cast<float>(t);
    churn = std::floor(tf * r);
    dust_tick = std::floor(tf * 6.0f);
    rain_time = t;
    loop_len = 5;
  }

  const json* dir_v = params.at(key("direction"));
  double direction = 0;
  if (dir_v && dir_v->is_string()) {
    const auto& d = dir_v->get_ref<const std::string&>();
    direction = d == "up" ? 1 : d == "left" ? 2 : d == "right" ? 3 : 0;
  }
  const double s = motion::pixel_scale_of(params);
  // A cell is at least 4 pixels times the pixel scale.
  const double cell = std::max(number_or(params, key("cellSize"), 9), 4 * s);
  const double sp = js::number(params.at(key("spacing")));
  const double spacing = std::isfinite(sp) ? std::max(std::floor(sp + 0.5), 1.0) : 1;

  const double dn = js::number(params.at(key("density")));
  // Rounded before clamping, so 12.6 becomes 13 and then 10, and 0 becomes 1. An unreadable
  // density means the full 10.
  const double density = std::isfinite(dn) ? std::clamp(std::floor(dn + 0.5), 1.0, 10.0) : 10;
  const double mode = reading::colour_mode(params.at(key("colorMode")));
  const json* gain_v = params.at(key("emissiveGain"));
  const json* glow_v = params.at(key("cellGlow"));
  const json* profile_v = params.at(key("lookProfile"));

  blocks::MatrixParams p;
  p.resolution = {static_cast<double>(size.width), static_cast<double>(size.height)};
  p.cell = {cell, spacing};
  p.tone = {number_or(params, key("brightness"), 0), number_or(params, key("contrast"), 0),
            number_or(params, key("gamma"), 1), 0};
  p.rain = {speed, trail, density, number_or(params, key("threshold"), 0)};
  p.look = {number_or(params, key("bgOpacity"), 0.06), dust, direction, mode};
  p.atlas = {atlas.cols, atlas.rows, atlas.count, 1.1046511627906976};
  // Gain and glow accept JSON numbers only, so the text "1" packs as 0.
  p.hdr = {gain_v && gain_v->is_number() ? std::clamp(gain_v->get<double>(), 0.0, 64.0) : 0,
           glow_v && glow_v->is_number() ? std::clamp(glow_v->get<double>(), 0.0, 1.0) : 0, 0.14, time_s};
  p.flags = {moves_edge, s, 0, profile_v && profile_v->is_number() && profile_v->get<double>() == 1 ? 1.0 : 0.0};
  p.rainClock = {rain_time, loop_len, churn, dust_tick};
  p.accent = {accent[0], accent[1], accent[2], 1};
  p.bg = {bg[0], bg[1], bg[2], std::clamp(number_or(params, key("backgroundOpacity"), 1), 0.0, 1.0)};
  return p;
}

}  // namespace qv::fx::matrix
