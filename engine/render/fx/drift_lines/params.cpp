/*
 * Turns raw parameter values into the numbers the drift simulation and its shaders work with. The
 * loop wobble comes first, and its result, when there is one, replaces the plain catch strength,
 * zigzag and bend while the settings are resolved. Those settings then feed both the uniform block
 * and the fingerprint, which also read some values, such as brightness and gamma, straight from
 * the parameters. The settings and the parameters passed along with them must therefore belong
 * together.
 */
#include "render/fx/drift_lines/params.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <string>

#include "render/js/js.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::drift_lines {

namespace {

using reading::number_or;

constexpr double two_pi = 2 * std::numbers::pi;

double fract(double v) { return v - std::floor(v); }

double pixel_scale(const params::Get& params) {
  const double ps = js::number(params.at(key("__pixelScale")));
  // Zero and NaN become 1 because callers divide by this scale.
  return ps == 0 || std::isnan(ps) ? 1 : ps;
}

// Whole cycles of `rate` per loop of `loop_s`; 1 for a slow rate.
double cycles(double rate, double loop_s) {
  // Rounds to a whole count so that noise with this period closes at the loop's end: a rate of
  // 0.82 over 5 s is 4.1, hence 4 cycles.
  const double n = std::floor(std::max(std::floor(rate * loop_s + 0.5), 1.0) + 0.5);
  return rate > 1e-4 && n > 1 ? n : 1;
}

// The second fmod brings negative input into range: for x = -1 and c = 4, the first gives -1,
// adding 4 gives 3.
double wrap(double x, double c) { return std::fmod(std::fmod(x, c) + c, c); }

double hash(double j, double k) { return fract(std::sin(j * 12.9898 + k) * 43758.5453); }

// Both lattice indices are wrapped, so u and u + c give the same value; with c = 4, u = 3.5 blends
// points 3 and 0. The weight f * f * (3 - 2f) is flat at both ends, which avoids kinks at lattice
// points.
double value_noise(double u, double c, double k) {
  const double i = std::floor(u);
  const double a = hash(wrap(i, c), k), b = hash(wrap(i + 1, c), k);
  const double f = u - i;
  return a + (b - a) * (f * f) * (3 - 2 * f);
}

// A "%"-scaled ring centre fraction.
double centre_fraction(const params::Get& params, params::Key k, double fallback) {
  const double v = js::number(params.at(k));
  return std::isfinite(v) ? std::clamp(v / 100, 0.0, 1.0) : fallback;
}

// hypot as the studio computes it: m sqrt((a/m)^2 + (b/m)^2), m the larger magnitude.
double studio_hypot(double a, double b) {
  // Infinity has to leave before the division, since infinity over infinity is NaN; the zero test
  // below prevents 0 / 0 in the same way.
  if (std::isinf(a) || std::isinf(b)) return INFINITY;
  const double m = std::max(std::fabs(a), std::fabs(b));
  if (m == 0) return 0;
  const double x = a / m, y = b / m;
  return m * std::sqrt(x * x + y * y);
}

// -0.0 == 0 holds, so both zeros give the same bits and a change of sign on zero does not count as
// a new setting.
uint64_t word(double v) { return std::bit_cast<uint64_t>(v == 0 ? 0.0 : v); }

double srgb_to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<AnimatedOptions> animated_options_at(const params::Get& params, const motion::LoopClock& clock) {
  const double amount = number_or(params, key("animAmount"), 0);
  // Written as a negated comparison so that NaN would also mean no wobble.
  if (!(amount > 0.001)) return std::nullopt;
  const double raw_speed = js::number(params.at(key("animSpeed")));
  const double s = std::isfinite(raw_speed) ? std::max(raw_speed, 0.05) : 1;
  const double ac = std::clamp(amount, 0.0, 1.5);
  const double seed = clock.seed + 233;
  const double l = clock.loop, p = clock.progress;

  AnimatedOptions o;
  const double c1 = cycles(0.82 * s, l);
  // Noise from 0..1 is stretched to -1..1 and added: at amount 1 a catch strength of 0.85 moves
  // between 0.65 and 1.05, which the clamp cuts to 1.
  o.catch_strength = std::clamp((value_noise(p * c1, c1, 37.719 * seed) * 2 - 1) * 0.2 * ac +
                                    number_or(params, key("catchStrength"), 0.85),
                                0.0, 1.0);
  const double c2 = cycles(1.37 * s, l);
  // Here the noise multiplies instead: at amount 1 the zigzag of 3.1 is scaled by 0.7 to 1.3. The
  // different seed keeps this curve apart from the catch curve.
  o.zigzag = std::max(0.0, ((value_noise(p * c2 + 3.7, c2, (17.31 + seed) * 37.719) * 2 - 1) * 0.3 * ac + 1) *
                               number_or(params, key("zigzag"), 3.1));
  const double f3 = 0.71 * s / two_pi;
  // The angular rate is a whole number of turns per loop, at least one, so the sine returns to its
  // start: at speed 1 over 5 s, 0.565 turns becomes 1.
  const double w3 = f3 > 1e-4 ? std::max(std::floor(f3 * l + 0.5), 1.0) * two_pi : 0;
  const double s1 = fdlibm::sin(w3 * p + seed);
  const double f4 = 1.19 * s / two_pi;
  const double w4 = f4 > 1e-4 ? std::max(std::floor(l * f4 + 0.5), 1.0) * two_pi : 0;
  const double s2 = fdlibm::sin(seed * 0.27 + p * w4);
  // The weights sum to 0.7, so at amount 1 the bend shifts by at most 0.105.
  const double w = std::clamp(0.25 * s2 + 0.45 * s1, -1.0, 1.0);
  o.bend = std::clamp(ac * w * 0.15 + number_or(params, key("bend"), 0), -1.0, 1.0);
  return o;
}

DriftSettings resolve_params(const params::Get& params, const std::optional<AnimatedOptions>& animated, double w,
                             double h) {
  // Lengths and speed are given for a picture 1024 wide: at w = 512 a spacing of 42 becomes 21.
  const double k = w / 1024, ps = pixel_scale(params);
  const double catch_strength = animated ? animated->catch_strength : number_or(params, key("catchStrength"), 0.85);
  const double zigzag = animated ? animated->zigzag : number_or(params, key("zigzag"), 3.1);
  const double bend = animated ? animated->bend : number_or(params, key("bend"), 0);

  DriftSettings s;
  const double spacing = number_or(params, key("spacing"), 42) * k;
  // NaN fails every less-than test, so it needs its own check to reach the minimum.
  s.spacing = spacing < 3 * ps || std::isnan(spacing) ? 3 * ps : spacing;
  const double speed = number_or(params, key("speed"), 65) * k;
  s.speed = speed < ps || std::isnan(speed) ? ps : speed;
  s.min_keep = 1 - std::min(std::max(catch_strength, 0.0), 0.98);
  s.tone_floor = std::clamp(number_or(params, key("blackFloor"), 0.12), 0.0, 0.9);
  s.tone_range = std::clamp(number_or(params, key("toneRange"), 0.35), 0.02, 1.0);
  // The tone span stops at 1: a floor of 0.9 with a range of 0.35 leaves 0.1, so the inverse is
  // 10.
  s.span_inverse = 1 / std::max(std::min(s.tone_floor + s.tone_range, 1.0) - s.tone_floor, 0.001);
  s.zigzag = std::max(0.0, zigzag * k);
  s.breakup = std::clamp(number_or(params, key("breakup"), 0), 0.0, 0.5);
  s.dot_step = std::max(std::floor(number_or(params, key("dotStep"), 1) + 0.5), 1.0);
  // Rounded in units of the pixel scale: at width 1024 and scale 0.5, 1.4 is 2.8 units, hence 3,
  // or 1.5 px.
  s.dot_size = std::max(std::floor(number_or(params, key("dotSize"), 1.4) * k / ps + 0.5), 1.0) * ps;
  s.concentration = std::clamp(number_or(params, key("concentration"), 1), 0.25, 4.0);
  s.trail = std::clamp(number_or(params, key("trail"), 0), 0.0, 3.0);
  s.bend = std::min(std::max(bend, 0.0), 1.0);
  const double ex = std::max(ps, w - ps), ey = std::max(ps, h - ps);
  s.ring_x = centre_fraction(params, key("ringCenterX"), 0.9) * ex;
  s.ring_y = centre_fraction(params, key("ringCenterY"), 0.5) * ey;
  // Distance from the ring centre to the farthest corner, so the radius reaches across the whole
  // extent.
  s.ring_radius = studio_hypot(std::max(s.ring_x, ex - s.ring_x), std::max(s.ring_y, ey - s.ring_y));
  s.invert = js::truthy(params.at(key("invert")));
  s.flip = js::truthy(params.at(key("flip")));
  s.animate = !reading::is_false(params.at(key("animate")));
  return s;
}

blocks::DriftParams pack_params(const params::Get& params, const DriftSettings& s, const PackInput& in) {
  const double ps = pixel_scale(params);
  blocks::DriftParams b;
  b.size = {in.width, in.height, in.point_count, in.capacity};
  b.pixelScale = ps;
  b.sim0 = {s.speed, s.min_keep, s.tone_floor, s.span_inverse};
  b.sim1 = {s.breakup, s.zigzag, s.dot_step, s.dot_size};
  b.tone = {number_or(params, key("brightness"), 0), number_or(params, key("contrast"), 0),
            number_or(params, key("gamma"), 1), s.invert ? 1.0 : 0.0};
  const bool transparent = js::truthy(params.at(key("transparent")));
  const double mode = reading::colour_mode(params.at(key("colorMode")));
  b.flags = {s.flip ? 1.0 : 0.0, transparent ? 1.0 : 0.0, mode, in.dt_s};
  const double wd = std::floor(in.width / ps + 0.5), hd = std::floor(in.height / ps + 0.5);
  // Thins the samples to roughly 40000: 1920 x 1080 gives stride 51 and 40659 samples. Because the
  // stride is floored, the count can approach 80000.
  const double stride = std::max(1.0, std::floor(wd * hd / 40000));
  b.work = {stride, std::ceil(wd * hd / stride), in.spawn_count, in.warmup ? 1.0 : 0.0};
  b.spare = {std::max(number_or(params, key("emissiveGain"), 1), 0.0), s.concentration, s.trail, s.bend};
  b.path = {s.ring_x, s.ring_y, s.ring_radius, in.rows};
  b.cell = {s.spacing, in.spawn_base, in.loop_phase, in.edge ? 1.0 : 0.0};
  const auto fg = hex_to_linear_rgb(params.at(key("foreground")), "#ffffff", {1, 1, 1});
  b.fg = {fg[0], fg[1], fg[2], 1};
  const auto bg = hex_to_linear_rgb(params.at(key("background")), "#000000", {0, 0, 0});
  const double alpha =
      transparent ? 0 : std::floor(std::clamp(number_or(params, key("backgroundOpacity"), 1), 0.0, 1.0) * 255 + 0.5) / 255;
  b.bg = {bg[0], bg[1], bg[2], alpha};
  b.loops = {4, 0, 0, 0};
  return b;
}

// Catch strength, zigzag and bend stay out, so the wobble can move them every frame without
// changing the fingerprint. Adding a word means enlarging the array type too.
Fingerprint simulation_fingerprint(const params::Get& params, const DriftSettings& s) {
  return {word(s.spacing),
          word(s.speed),
          word(s.tone_floor),
          word(s.tone_range),
          word(s.breakup),
          word(s.concentration),
          word(s.trail),
          word(s.ring_x),
          word(s.ring_y),
          word(s.invert ? 1.0 : 0.0),
          word(s.flip ? 1.0 : 0.0),
          word(s.animate ? 1.0 : 0.0),
          word(number_or(params, key("brightness"), 0)),
          word(number_or(params, key("contrast"), 0)),
          word(number_or(params, key("gamma"), 1))};
}

std::array<double, 3> hex_to_linear_rgb(const nlohmann::json* value, std::string_view default_text,
                                        const std::array<double, 3>& fallback) {
  std::string text;
  // Values that are neither falsy nor strings go through their JSON text, so the number 112233
  // reads as the colour "112233".
  if (!js::truthy(value))
    text = default_text;
  else if (value->is_string())
    text = value->get<std::string>();
  else
    text = value->dump();
  if (const size_t hash_at = text.find('#'); hash_at != std::string::npos) text.erase(hash_at, 1);
  // The length check must precede the loop, which indexes characters 0 to 5 unchecked.
  if (text.size() != 6) return fallback;
  std::array<double, 3> rgb{};
  for (size_t i = 0; i < 3; ++i) {
    const int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return fallback;
    rgb[i] = srgb_to_linear((hi * 16 + lo) / 255.0);
  }
  return rgb;
}

}  // namespace qv::fx::drift_lines
