/*
 * Turns the ember parameters into a rotated lattice of points, four colours for the current time,
 * and the uniform block that carries both. The lattice is computed first and passed into the
 * packing, which works out the colours itself from the same time value. Lengths are scaled by the
 * lattice's unit, so the look keeps its proportions across frame sizes. Nothing is stored between
 * calls: the same parameters, size and time give the same block.
 */
#include "render/fx/spark_field/ember.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "render/fx/spark_field/keys.h"
#include "render/fx/spark_field/reader.h"
#include "render/js/fdlibm.h"
#include "render/js/js.h"

namespace qv::fx::spark_field {

namespace {

constexpr double pi = std::numbers::pi;


struct Palette {
  std::string_view name, a, b, core_a, core_b;
};
constexpr Palette palettes[] = {
    {"violetBlue", "#8c0ce8", "#1458e6", "#e070ff", "#58b0ff"},
    {"blue", "#1458e6", "#8c0ce8", "#58b0ff", "#e070ff"},
    {"red", "#e0143c", "#ff3f86", "#ffb468", "#ffb0cc"},
};

Rgb text_color(std::string_view text) {
  const nlohmann::json v = std::string(text);
  return hex_to_rgb(&v);
}

// Moves each channel 65% of the way to 1, so 0.2 becomes 0.72.
Rgb whitened(Rgb c) {
  for (double& v : c) v += (1 - v) * 0.65;
  return c;
}

Rgb mix(const Rgb& x, const Rgb& y, double k) {
  return {x[0] + (y[0] - x[0]) * k, x[1] + (y[1] - x[1]) * k, x[2] + (y[2] - x[2]) * k};
}

// Each step can be undone (the multipliers are odd), so different inputs always give different
// results. An input of 0 gives 0.
uint32_t jitter_hash(uint32_t h) {
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  return h;
}

blocks::V4 v4(const Rgb& c) { return {c[0], c[1], c[2], 0}; }

}  // namespace

EmberLattice ember_lattice(const params::Get& params, Size size) {
  const double W = size.width, H = size.height;
  const double spacing = js::number(by_name(params, "emberSpacing"));
  const nlohmann::json* gap = by_name(params, "emberRowGap");
  // An absent gap means 1, but one that does not read as a number falls to the floor of 0.5. The
  // NaN test is needed because std::max would hand a NaN first argument straight back.
  double row_gap = (!gap || gap->is_null()) ? 1.0 : js::number(gap);
  row_gap = std::isnan(row_gap) ? 0.5 : std::max(row_gap, 0.5);
  double dash = js::number(by_name(params, "emberDash"));
  dash = std::isnan(dash) ? 1.0 : std::max(dash, 1.0);
  const double theta = js::number(by_name(params, "emberAngle")) * pi / 180;
  EmberLattice l;
  l.unit = std::min(W, H) / 1080;
  l.cos = fdlibm::cos(theta);
  l.sin = fdlibm::sin(theta);
  double s = l.unit * spacing;
  s = std::isnan(s) ? 2.0 : std::max(s, 2.0);
  // At 1920 by 1080 with spacing 10, dash 1, gap 1 and angle 0, the unit is 1 and the pitches are
  // 8.5 and 10 pixels. The floor of 2 keeps the divisions below from giving huge counts.
  l.pitch_x = std::max(0.85 * dash * s, 2.0);
  l.pitch_y = std::max(row_gap * s, 2.0);
  // The numerators are the frame's extent along the turned axes, so the lattice covers the corners
  // at any angle, with three spare each way. The example above gives 226 + 3 columns and 108 + 3
  // rows.
  l.columns = std::ceil((W * std::abs(l.cos) + H * std::abs(l.sin)) / l.pitch_x) + 3;
  l.rows = std::ceil((H * std::abs(l.cos) + W * std::abs(l.sin)) / l.pitch_y) + 3;
  return l;
}

EmberColors ember_colors(const params::Get& params, double time_s) {
  const Reader r(params);
  const nlohmann::json* palette = by_name(params, "emberPalette");
  Rgb a = r.color("emberColorA"), b = r.color("emberColorB"), ca = whitened(a), cb = whitened(b);
  // A known palette name replaces all four colours, cores included; an unknown one leaves the
  // parameter colours and their whitened cores.
  if (palette && palette->is_string()) {
    for (const Palette& p : palettes) {
      if (palette->get_ref<const std::string&>() != p.name) continue;
      a = text_color(p.a), b = text_color(p.b), ca = text_color(p.core_a), cb = text_color(p.core_b);
    }
  }
  const double rate_v = js::number(by_name(params, "emberChangeRate"));
  // The comparison is false for NaN, so an unreadable rate holds the colours just as 0 does.
  const double rate = rate_v > 0 ? rate_v : 0;
  const nlohmann::json* mode_v = by_name(params, "emberColorChange");
  const std::string mode = mode_v && mode_v->is_string() ? mode_v->get<std::string>() : "";
  if (rate == 0 || mode == "hold") return {a, b, ca, cb};
  if (mode == "smooth") {
    // Starts at 0, reaches 1 after 1 / rate seconds and returns. At rate 0.5 the colours are fully
    // exchanged at 2 s and back at 4 s.
    const double k = 0.5 - 0.5 * fdlibm::cos(pi * time_s * rate);
    return {mix(a, b, k), mix(b, a, k), mix(ca, cb, k), mix(cb, ca, k)};
  }
  // Any other mode, an absent one included, swaps in hard steps. The small addition stops a
  // product rounded just below a whole number from showing the previous step.
  const double n = std::floor(time_s * rate + 1e-6);
  if (std::fmod(n, 2.0) != 0) return {b, a, cb, ca};
  return {a, b, ca, cb};
}

blocks::LookParams pack_ember(const params::Get& params, Size size, const EmberLattice& lattice, bool matte,
                              double t, double amount) {
  const Reader r(params);
  const EmberColors colors = ember_colors(params, t);
  const double u = lattice.unit;
  const double n = std::floor(std::max(r.num("emberShimmerRate"), 0.001) * std::max(t, 0.0));
  const double shimmer = r.num("emberShimmer");
  uint32_t k = 0;
  // Adding 1 makes the first step hash from a non-zero seed. The clamp comes before the cast
  // because converting an out-of-range double to an unsigned integer is undefined; a NaN count
  // leaves 0.
  if (!std::isnan(n)) k = static_cast<uint32_t>(std::min(std::max(n + 1, 0.0), 4294967295.0));
  const uint32_t seed = k * 0x9e3779b1u;
  // Dividing by 2^32 scales the hash to at least 0 and below 1, times the shimmer. The two
  // constants give the pair separate values in the same step.
  const double j1 = shimmer * jitter_hash(seed ^ 0x85ebca6bu) / 4294967296.0;
  const double j2 = shimmer * jitter_hash(seed ^ 0x0bd794d6u) / 4294967296.0;
  const double drift = r.num("emberStarDrift");
  blocks::LookParams p;
  p.frame = {static_cast<double>(size.width), static_cast<double>(size.height), u, t};
  p.lattice = {lattice.pitch_x, lattice.pitch_y, lattice.cos, lattice.sin};
  // The wrapped step count stays below 2^24, where a 32-bit float still holds whole numbers
  // exactly.
  p.grid = {lattice.columns, lattice.rows, std::fmod(n, 1000000.0), shimmer};
  p.point = {r.num("emberSize") * u, r.num("emberDash"), r.num("emberBrightness"), r.num("emberCores")};
  p.tone = {r.num("emberTexture"), r.num("emberFollow"), r.num("emberLightContrast"), r.num("emberFill")};
  p.motion = {r.num("emberTwinkle"), r.num("emberSparkle"), r.num("emberColorMix"), r.num("emberCoverage")};
  p.outline = {js::truthy(by_name(params, "emberOutline")) ? 1.0 : 0.0, r.num("emberOutlineWidth") * u,
               r.num("emberOutlineBeads"), r.num("emberOutlineLine")};
  p.scene = {0, 0, 0, r.num("emberSkyLights")};
  p.bloom = {0, 0, 0, 0};
  p.stars = {r.num("emberStars"), drift * 40 * u, drift * -12 * u, 34 * u};
  p.colorNow = v4(colors[0]);
  p.colorOther = v4(colors[1]);
  p.coreNow = v4(colors[2]);
  p.coreOther = v4(colors[3]);
  p.mode = {matte ? 0.0 : 1.0, 1, j1, j2};
  p.warp = {r.num("emberFolds"), r.num("emberWander"), r.num("emberWanderSpeed"), r.num("emberRowGap")};
  // Exposure counts in stops: 0 gives a factor of 1, and 1 doubles it.
  p.grade = {std::exp2(r.num("exposure")), r.num("contrast"), r.num("bgMarks"), amount};
  p.sky = {r.num("emberGalaxy"), r.num("emberGalaxyAngle") * pi / 180, r.num("emberGalaxyWidth"), drift};
  return p;
}

}  // namespace qv::fx::spark_field
