/*
 * Turns the effect's loosely typed JSON parameters into the numeric block its shader reads.
 * retro_cell_grid works out the cell size and the column and row counts, and pack calls it first
 * so that the block and other users of the grid agree. Most numbers fall back to the stored
 * defaults, while some take a literal fallback given in pack. Nothing is kept between calls: the
 * phase comes from the time and clock passed in.
 */
#include "render/fx/retro_matrix/params.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/js/js.h"
#include "render/shared/glyph_ramps/glyph_ramps.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"
#include "render/shared/signal/signal.h"

namespace qv::fx::retro_matrix {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The pointer refers into defaults, so it must not outlive that object.
const nlohmann::json* stored(const nlohmann::json& defaults, std::string_view name) {
  if (!defaults.is_object()) return nullptr;
  auto it = defaults.find(name);
  return it == defaults.end() ? nullptr : &*it;
}

// The value, or the stored default when the value is not finite.
double number_d(const params::Get& params, const nlohmann::json& defaults, params::Key k) {
  const double v = js::number(params.at(k));
  if (std::isfinite(v)) return v;
  const nlohmann::json* d = stored(defaults, k.name);
  // NaN marks a number that neither source supplies; cell_side and the loop length below replace
  // it.
  return d && d->is_number() ? d->get<double>() : nan;
}

using reading::number_or;

// Off only for the JSON value false.
bool switch_on(const params::Get& params, params::Key k) {
  const nlohmann::json* v = params.at(k);
  // A missing key or a non-boolean such as 0 therefore counts as on, the opposite of opt_in.
  return !(v && v->is_boolean() && !v->get<bool>());
}

// On only for the JSON value true.
bool opt_in(const params::Get& params, params::Key k) {
  const nlohmann::json* v = params.at(k);
  return v && v->is_boolean() && v->get<bool>();
}

blocks::V4 color(const params::Get& params, const nlohmann::json& defaults, params::Key k, double alpha) {
  const nlohmann::json* v = params.at(k);
  // Both a missing key and an explicit null take the stored colour. The alpha argument replaces
  // whatever alpha the colour carries.
  if (!v || v->is_null()) v = stored(defaults, k.name);
  static const nlohmann::json null_value;
  const glyphs::LinearRgba c = glyphs::normalize_background(v ? v : &null_value);
  return {c[0], c[1], c[2], alpha};
}

// The floor scales with ps but the value does not: at ps 0.5, a value of 1 gives 2 and a value of
// 10 stays 10.
double cell_side(double value, double ps) {
  if (std::isnan(value)) return 4 * ps;
  return std::max(4 * ps, value);
}

// A partial cell at the edge counts as a whole one: 100 over 16 is 6.25, so 7. A zero extent still
// gives 1.
uint32_t count(double extent, double cell) {
  const double n = std::max(1.0, std::ceil(extent / cell));
  // Converting a double outside the uint32_t range is undefined, so large and infinite counts
  // saturate first.
  if (!(n < 4294967295.0)) return 4294967295u;
  return static_cast<uint32_t>(n);
}

// Floor keeps negative input in range too: -0.25 gives 0.75.
double fract(double v) { return v - std::floor(v); }

}  // namespace

CellGrid retro_cell_grid(const params::Get& params, const nlohmann::json& defaults, Size output) {
  const double ps = motion::pixel_scale_of(params);
  CellGrid g;
  g.cell_w = cell_side(number_d(params, defaults, key("spacing")), ps);
  g.cell_h = cell_side(number_d(params, defaults, key("dotSpacing")), ps);
  g.cols = count(output.width, g.cell_w);
  g.rows = count(output.height, g.cell_h);
  return g;
}

blocks::RetroParams pack(const params::Get& params, const nlohmann::json& defaults, const StepClock& clock,
                         Size output, double time_s) {
  const CellGrid grid = retro_cell_grid(params, defaults, output);
  const double ps = motion::pixel_scale_of(params);
  auto d = [&](params::Key k) { return number_d(params, defaults, k); };

  blocks::RetroParams p;
  p.resolution = {static_cast<double>(output.width), static_cast<double>(output.height)};
  p.cell = {grid.cell_w, grid.cell_h};
  p.tone = {number_or(params, key("brightness"), 0), number_or(params, key("contrast"), 0),
            number_or(params, key("gamma"), 1), 0};
  p.thresholds = {d(key("highlightThresh")), d(key("ditherThresh")), d(key("midtoneThresh")),
                  d(key("shadowThresh"))};
  // dotGrid rounds half up before clamping, so 2.5 gives 3 and 7 gives 4.
  p.marks = {std::clamp(d(key("blockHeight")), 0.3, 1.0), d(key("randOffset")),
             std::clamp(d(key("mergeProb")), 0.0, 1.0), std::clamp(std::floor(d(key("dotGrid")) + 0.5), 2.0, 4.0)};
  const double loop_s = std::max(d(key("loopDuration")), 1.0);
  // std::max returns its first argument when that is NaN, so a missing duration gets past the line
  // above and is caught here.
  const double loop = std::isnan(loop_s) ? 1 : loop_s;
  p.motion = {d(key("sway")), d(key("pulse")), d(key("glitch")), loop};

  const bool edge = switch_on(params, key("edgeOnly"));
  const bool animate = switch_on(params, key("animate"));
  // Sums distinct powers of two as a bit mask held in a double; everything on gives 63. The glow
  // mask uses the same values for the same marks, and with no glow key set it is 2 + 16 = 18.
  double show = 0;
  if (edge) show += 1;
  if (switch_on(params, key("showHighlight"))) show += 2;
  if (switch_on(params, key("showTransition"))) show += 4;
  if (switch_on(params, key("showMidtone"))) show += 8;
  if (switch_on(params, key("showDot"))) show += 16;
  if (animate) show += 32;
  double glow = 0;
  if (switch_on(params, key("glowHighlight"))) glow += 2;
  if (opt_in(params, key("glowTransition"))) glow += 4;
  if (opt_in(params, key("glowMidtone"))) glow += 8;
  if (switch_on(params, key("glowDot"))) glow += 16;
  p.flags = {edge ? 1.0 : 0.0, show, glow, animate ? 1.0 : 0.0};

  const nlohmann::json* gain_v = params.at(key("emissiveGain"));
  // Only a JSON number counts here; anything else gives 0, without trying the stored default.
  const double gain = gain_v && gain_v->is_number() ? std::clamp(gain_v->get<double>(), 0.0, 64.0) : 0;

  const motion::LoopClock lc = motion::loop_clock(params, clock.doc_loop_on, time_s, clock.doc_loop_s);
  const double rate = std::max(1 / loop, 0.0);
  const double cycles = signal::whole_cycles(rate, lc.loop, 0);
  // Progress 0.6 over 3 cycles is 1.8, so the phase is 0.8. A whole number of cycles gives phase 0
  // at both progress 0 and 1, which closes the loop.
  const double phase = animate && cycles != 0 ? fract(lc.progress * cycles) : 0;

  const double mode = reading::colour_mode(params.at(key("colorMode")));
  p.hdr = {gain, ps, phase, mode};
  p.extra = {0, 0, 0, 0};
  p.fg = color(params, defaults, key("foreground"), 1);
  p.bg = color(params, defaults, key("background"),
               std::clamp(number_or(params, key("backgroundOpacity"), 1), 0.0, 1.0));
  return p;
}

}  // namespace qv::fx::retro_matrix
