/*
 * Reads loosely typed step values and packs them into shader lanes. `scale_of` is the shared base:
 * `pack_params` and `pack_ext` both derive their grids from it, so their cell sizes agree. The
 * animated grain and the dither motion take their time from `motion::loop_clock` and turn rates
 * into whole cycles per loop, so that the end of a loop meets its start. No state is kept between
 * calls.
 */
#include "render/fx/dither/params.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "render/js/fdlibm.h"
#include "render/js/js.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"
#include "render/shared/signal/signal.h"

namespace qv::fx::dither {

namespace {

constexpr double pi = std::numbers::pi;

using reading::number_or;

bool text_is(const params::Get& params, params::Key k, std::string_view text) {
  const nlohmann::json* v = params.at(k);
  return v && v->is_string() && v->get_ref<const std::string&>() == text;
}

// Absent or null gives the default; otherwise a number, `bad` when not finite.
double motion_number(const params::Get& params, params::Key k, double fallback, double bad) {
  const nlohmann::json* v = params.at(k);
  if (!v || v->is_null()) return fallback;
  const double n = js::number(v);
  return std::isfinite(n) ? n : bad;
}

// Null gives the fallback, but text such as "x" gives 0, so a bad value turns the lane off instead
// of restoring its default.
double motion_unit(const params::Get& params, params::Key k, double fallback) {
  return std::clamp(motion_number(params, k, fallback, 0), 0.0, 1.0);
}

// Stays positive for negative input: -0.25 gives 0.75, where `std::fmod` by 1 would keep the sign.
double fract(double x) { return x - std::floor(x); }

double hash(double k, double s) { return fract(std::sin(k * 12.9898 + s) * 43758.5453); }

// Smooth value noise from -1 to 1 that repeats after `period`, which must be a whole number above
// 0. With period 3, x = 2.5 blends the hashes of cells 2 and 0, so x = 3 equals x = 0. The second
// fmod lifts negative indices into range.
double looping_noise(double x, double period, double s) {
  const double i = std::floor(x);
  const double f = x - i;
  const double k0 = std::fmod(std::fmod(i, period) + period, period);
  const double k1 = std::fmod(std::fmod(i + 1, period) + period, period);
  const double h0 = hash(k0, s);
  const double h1 = hash(k1, s);
  return 2 * (h0 + (h1 - h0) * f * f * (3 - 2 * f)) - 1;
}

// Radians covered in one loop; times the progress q this is an angle, and whole turns bring it
// back to its start at q = 1.
double turning_rate(double r, double loop) { return signal::whole_cycles(r, loop, 0) * 2 * pi; }

double levels_of(const params::Get& params) {
  const double v = js::number(params.at(key("levels")));
  return std::isfinite(v) ? std::max(2.0, std::floor(v + 0.5)) : 2;
}

}  // namespace

double pattern_code(const params::Get& params) {
  const nlohmann::json* v = params.at(key("pattern"));
  if (!v || !v->is_string()) return pattern_bayer4;
  static constexpr std::pair<std::string_view, int> names[] = {
      {"bayer2", pattern_bayer2}, {"bayer4", pattern_bayer4}, {"bayer8", pattern_bayer8},
      {"noise", pattern_noise},   {"fs", pattern_fs},         {"atkinson", pattern_atkinson},
      {"blue", pattern_blue},     {"hilbert", pattern_hilbert}};
  for (const auto& [name, code] : names)
    if (v->get_ref<const std::string&>() == name) return code;
  return pattern_bayer4;
}

CellScale scale_of(const params::Get& params, Size output, Size source) {
  const double ps = motion::pixel_scale_of(params);
  const double s = number_or(params, key("scale"), 4);
  CellScale c;
  // Rounds to whole document pixels, then returns to output pixels: 3.3 at pixel scale 0.875 is
  // 3.77, which rounds to 4 and gives 3.5.
  c.cell = std::floor(s / ps + 0.5) * ps;
  // A NaN fails every comparison, so it needs its own test; both cases end at one document pixel.
  if (std::isnan(c.cell) || c.cell < ps) c.cell = ps;
  c.canvas = !(source == output);
  c.canvas_cell = c.canvas ? std::max(1.0, std::floor(s / ps + 0.5)) : 0;
  return c;
}

double mix_code(const params::Get& params) {
  static constexpr std::pair<std::string_view, double> names[] = {
      {"tone", 0}, {"nearest", 1}, {"pair", 2}, {"clash", 3}, {"steps", 4}};
  for (const auto& [name, code] : names)
    if (text_is(params, key("paletteMix"), name)) return code;
  return 0;
}

blocks::DitherParams pack_params(const params::Get& params, Size output, bool doc_loop_on, Size source,
                                 double time_s, double doc_loop_s) {
  const CellScale scale = scale_of(params, output, source);
  const double w = output.width, h = output.height;
  const glyphs::LinearRgba ink = glyphs::ink_color_or(params.at(key("foreground")), "#111111");
  const glyphs::LinearRgba paper = glyphs::ink_color_or(params.at(key("background")), "#fbfaf4");
  const double opacity = std::clamp(number_or(params, key("backgroundOpacity"), 1), 0.0, 1.0);

  double intensity = number_or(params, key("intensity"), 1);
  double grain = number_or(params, key("noise"), 0.2);
  double seed = 9;
  // Without animation the intensity and noise go through unclamped and the seed stays 9.
  if (js::truthy(params.at(key("animate")))) {
    const double a = std::max(number_or(params, key("animSpeed"), 1), 0.05);
    const double amount = std::clamp(number_or(params, key("animAmount"), 0.5), 0.0, 1.5);
    const motion::LoopClock clock = motion::loop_clock(params, doc_loop_on, time_s, doc_loop_s);
    const double loop = clock.loop, q = clock.progress, b = clock.seed + 3;
    // Each whole cycle count doubles as the noise period, so at q = 1 the noise reads cell w,
    // which wraps to cell 0.
    const double w1 = signal::whole_cycles(0.82 * a, loop, 1), w2 = signal::whole_cycles(1.37 * a, loop, 1),
                 w3 = signal::whole_cycles(0.43 * a, loop, 1);
    const double g1 = looping_noise(q * w1, w1, 37.719 * b);
    const double g2 = looping_noise(q * w2, w2, 37.719 * (b + 17.31));
    const double g3 = looping_noise(q * w3, w3, 37.719 * (b + 41.77));
    const double wander = std::clamp(0.45 * fdlibm::sin(turning_rate(0.113 * a, loop) * q + b) +
                                         0.25 * fdlibm::sin(0.27 * b + turning_rate(0.19 * a, loop) * q),
                                     -1.0, 1.0);
    intensity = std::clamp(intensity * (1 + amount * (0.03 * wander + 0.05 * g1)), 0.2, 1.8);
    // g2 maps to 0..1, so before the clamp the grain gains 0.03 to 0.12 times the amount: 0.2 at
    // amount 0.5 lands between 0.215 and 0.26.
    grain = std::clamp(grain + amount * (0.03 + 0.09 * (0.5 * g2 + 0.5)), 0.0, 0.8);
    // 1 - cos is 0 at q = 0 and q = 1 and peaks at 2 halfway, so the drift returns to its start.
    seed = 11 * g3 + 9 + 2.7 * (1 - fdlibm::cos(2 * pi * q)) * (a * clock.period * 0.5);
  }

  const double pattern = pattern_code(params);
  // Needs the JSON boolean true, unlike `invert` and `animate`, which take any truthy value.
  const bool diffusion = [&] {
    const nlohmann::json* v = params.at(key("errorDiffusion"));
    return v && v->is_boolean() && v->get<bool>() && (pattern == pattern_fs || pattern == pattern_atkinson);
  }();
  double gamma = number_or(params, key("gamma"), 1);
  if (gamma == 0) gamma = 1;

  blocks::DitherParams p;
  p.fg = {ink[0], ink[1], ink[2], 1};
  p.bg = {paper[0], paper[1], paper[2], opacity};
  p.resolution = {w, h};
  p.cell = {scale.cell, levels_of(params)};
  p.dither = {intensity, grain, pattern, std::clamp(number_or(params, key("gap"), 0), 0.0, 0.9)};
  p.look = {seed, js::truthy(params.at(key("invert"))) ? 1.0 : 0.0, reading::colour_mode(params.at(key("colorMode"))),
            std::clamp(number_or(params, key("edgeGlow"), 0) * 1.08, 0.0, 1.0)};
  // Partial cells count, hence ceil; both counts are 0 when source and output sizes match.
  const double canvas_rows = scale.canvas ? std::ceil(source.height / scale.canvas_cell) : 0;
  const double canvas_cols = scale.canvas ? std::ceil(source.width / scale.canvas_cell) : 0;
  p.tone = {number_or(params, key("brightness"), 0), number_or(params, key("contrast"), 0), gamma, canvas_rows};
  p.hdr = {std::max(number_or(params, key("emissiveGain"), 1), 0.0), 0, scale.canvas_cell, canvas_cols};
  p.diffusion = {diffusion ? 1.0 : 0.0, std::ceil(w / scale.cell), std::ceil(h / scale.cell), 0};
  return p;
}

blocks::DitherExt pack_ext(const params::Get& params, Size output, Size source,
                           const std::optional<PaletteSummary>& palette) {
  const CellScale scale = scale_of(params, output, source);
  const double width = text_is(params, key("pixelShape"), "wide") ? 2 : 1;
  const bool average = text_is(params, key("cellRead"), "average");
  const bool hilbert = text_is(params, key("pattern"), "hilbert");

  double dc = std::max(1.0, std::ceil(output.width / scale.cell));
  double dr = std::max(1.0, std::ceil(output.height / scale.cell));
  // The grid takes the larger count per axis, so it covers output and source alike: scale 6 at
  // pixel scale 0.5 gives 3 columns for a 16 pixel output but 4 for a 48 pixel source.
  if (scale.canvas) {
    dc = std::max(dc, std::ceil(source.width / scale.canvas_cell));
    dr = std::max(dr, std::ceil(source.height / scale.canvas_cell));
  }
  // Wide cells halve the columns only, rounding up: 5 become 3.
  dc = std::ceil(dc / width);

  // A palette wins over the cell pass, whatever the shape, read or pattern say.
  const double mode = palette ? 2 : (width == 2 || average || hilbert) ? 1 : 0;
  // Smallest power of two that holds the longer axis, at least 32: 100 x 40 gives 128.
  const double side = std::exp2(std::ceil(std::log2(std::max({dc, dr, 32.0}))));
  blocks::DitherExt e;
  e.mode = {mode, width, mix_code(params), palette ? palette->count : 0};
  e.read = {average ? 1.0 : 0.0, palette ? palette->brightest : 1, dc, dr};
  e.walk = {hilbert && mode > 0 ? 1.0 : 0.0, 32, side, 512};
  return e;
}

blocks::DitherMotionParams dither_motion_block(const params::Get& params, bool doc_loop_on, double time_s,
                                               double doc_loop_s) {
  double mode = 0;
  if (const nlohmann::json* v = params.at(key("ditherMotionMode")); v && v->is_string()) {
    static constexpr std::string_view modes[] = {"crawl", "breathe", "sweep", "sparkle", "tide"};
    for (size_t i = 0; i < std::size(modes); ++i)
      if (v->get_ref<const std::string&>() == modes[i]) mode = static_cast<double>(i + 1);
  }
  const double amount = motion_unit(params, key("ditherMotionAmount"), 0.65);
  // NAN marks a bad speed so that the test below can hold the phase at 0; the other motion numbers
  // replace a bad value with a finite one.
  const double speed = motion_number(params, key("ditherMotionSpeed"), 0.8, NAN);
  const double scale = std::clamp(motion_number(params, key("ditherMotionScale"), 4, 0.5), 0.5, 12.0);
  const double angle = std::clamp(motion_number(params, key("ditherMotionAngle"), 45, 0), 0.0, 360.0) * pi / 180;

  const motion::LoopClock clock = motion::loop_clock(params, doc_loop_on, time_s, doc_loop_s);
  double phase = 0;
  if (std::isfinite(speed) && std::clamp(speed, 0.0, 3.0) > 0.0001) {
    // A whole number of cycles per loop closes the motion at the seam, and any speed above 0.0001
    // gets at least one. Speed 0.8 over 5 s makes 4 cycles, so t = 0.5 gives phase 0.4.
    const double cycles = std::max(1.0, std::floor(std::clamp(speed, 0.0, 3.0) * clock.loop + 0.5));
    phase = std::fmod(clock.local, clock.period) / clock.period * cycles;
  }

  blocks::DitherMotionParams m;
  m.m0 = {mode, amount, phase - std::trunc(phase), scale};
  m.m1 = {angle, motion_unit(params, key("ditherPatternTravel"), 0.65),
          motion_unit(params, key("ditherThresholdFlow"), 0.5), motion_unit(params, key("ditherCellPulse"), 0.3)};
  m.m2 = {motion_unit(params, key("ditherGrainFlow"), 0.25), motion_unit(params, key("ditherLevelShift"), 0.25), 0,
          0};
  return m;
}

}  // namespace qv::fx::dither
