/*
 * Turns a step's values into the uniform block that the crosshatch programs read. Plain values are
 * read with a fallback and mostly clamped; when Hand Redraw runs, looping noise and sines first
 * move the dropout, the angle and the line offset. Each periodic part is rounded to whole cycles
 * per loop, so that the end of the loop meets its start. No state is kept between calls.
 */
#include "render/fx/crosshatch/params.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "render/js/js.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/grey_or.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::crosshatch {

namespace {

constexpr double pi = std::numbers::pi;

using reading::number_or;

using reading::linear_or_grey;

// Whole cycles of a rate over the loop; 1 when the rate is at rest.
double whole(double rate, double loop_s) { return rate > 0.0001 ? std::max(1.0, std::floor(rate * loop_s + 0.5)) : 1; }

// A turning rate in radians per loop of whole cycles; 0 at rest.
double turning(double rate, double loop_s) {
  // For 0.71 radians per second over 5 s, r is 0.113 turns per second or 0.565 per loop, which
  // rounds to one full turn.
  const double r = rate / (2 * pi);
  return r > 0.0001 ? 2 * pi * std::max(1.0, std::floor(r * loop_s + 0.5)) : 0;
}

// Looping value noise in [0, 2] over a lattice of P = whole(rate) cells.
double noise(double v, double rate, double shift, double salt, double loop_s) {
  const double p = whole(rate, loop_s);
  const double x = v * p + shift;
  const double i = std::floor(x);
  const double t = x - i;
  auto h = [&](double j) {
    // Cells j and j + p must hash alike, or the noise would jump at the loop's seam. The second
    // fmod lifts a negative remainder into [0, p).
    const double wrapped = std::fmod(std::fmod(j, p) + p, p);
    const double s = std::sin(wrapped * 12.9898 + salt) * 43758.5453;
    return s - std::floor(s);
  };
  // A smoothstep blends the two neighbouring cells. The result centres on 1, so callers subtract 1
  // for a swing of -1 to 1.
  return 2 * (h(i) + (3 - 2 * t) * t * t * (h(i + 1) - h(i)));
}

}  // namespace

blocks::CrosshatchParams pack_params(const params::Get& params, Size size, bool doc_loop_on, bool canvas,
                                     double time_s, double doc_loop_s) {
  const double s = motion::pixel_scale_of(params);
  const double layers_in = js::number(params.at(key("layers")));
  double angle = number_or(params, key("angle"), 90);
  double dropout = number_or(params, key("randomness"), 0.08);
  double glow = std::max(number_or(params, key("inkGlow"), 0), 0.0);
  if (canvas) glow *= s;

  blocks::CrosshatchParams p;
  // These values stand when Hand Redraw is off; the 1 is the lowest count that whole() returns.
  p.redraw = {0, 0, 1, 0};
  p.lineOffset = 0;

  const double amount = std::clamp(number_or(params, key("animAmount"), 0.5), 0.0, 1.5);
  if (js::truthy(params.at(key("animate"))) && amount > 0.001) {
    const double a = std::max(number_or(params, key("animSpeed"), 1), 0.05);
    const motion::LoopClock clock = motion::loop_clock(params, doc_loop_on, time_s, doc_loop_s);
    const double v = clock.progress, loop = clock.loop, k = clock.seed + 37;
    const double q1 = noise(v, 0.82 * a, 0, 37.719 * k, loop);
    const double q2 = noise(v, 1.37 * a, 3.7, (17.31 + k) * 37.719, loop);
    const double q3 = noise(v, 0.43 * a, 8.9, (41.77 + k) * 37.719, loop);
    const double c1 = std::sin(turning(0.71 * a, loop) * v + k);
    const double c2 = std::sin(0.27 * k + turning(1.19 * a, loop) * v);
    // The change lies between -0.04 and 0.12 times the amount, so it leans towards more dropout.
    // The sum can leave [0, 1] and is clamped where style is filled.
    dropout += ((q2 - 1) * 0.08 + 0.04) * amount;
    angle += (std::clamp(0.45 * c1 + 0.25 * c2, -1.0, 1.0) * 4 + (q1 - 1) * 8) * amount;
    // The cosine term is 0 at both ends of the loop and 2 in the middle, so the drift goes out and
    // returns: a period of 5 s at speed 1 and amount 1 peaks at 45.
    p.lineOffset = ((q3 - 1) * 16 + (1 - std::cos(2 * pi * v)) * (clock.period * a * 0.5) * 9) * amount;
    p.redraw = {amount, whole(0.5 * a / (2 * pi), loop), whole(0.7 * a, loop), v};
  }

  const double opacity = std::clamp(number_or(params, key("backgroundOpacity"), 1), 0.0, 1.0);
  p.fg = linear_or_grey(params, key("foreground"), 1, 1);
  p.bg = linear_or_grey(params, key("background"), 0, opacity);
  p.tone = {number_or(params, key("brightness"), 0), number_or(params, key("contrast"), 0),
            number_or(params, key("gamma"), 1), js::truthy(params.at(key("invert"))) ? 1.0 : 0.0};
  // Layers round half up into 1 to 5, and a value that is not finite gives all five.
  p.hatch = {number_or(params, key("density"), 10),
             std::isfinite(layers_in) ? std::clamp(std::floor(layers_in + 0.5), 1.0, max_layers) : max_layers,
             angle * pi / 180, std::max(number_or(params, key("lineWidth"), 0.7), 0.1 * s)};
  p.style = {std::clamp(dropout, 0.0, 1.0), std::clamp(number_or(params, key("colorInk"), 0), 0.0, 1.0), 0, 0};
  p.resolution = {static_cast<double>(size.width), static_cast<double>(size.height)};
  p.pixelScale = s;
  p.emissiveGain = std::max(number_or(params, key("emissiveGain"), 1), 0.0);
  p.inkGlow = glow;
  p.src = {0, 0, 0, 0};
  p.loops = {max_layers, 0, 0, 0};
  return p;
}

}  // namespace qv::fx::crosshatch
