/*
 * Prepares the glitch block in two stages. animated_glitch reads the four values that can move and
 * applies the seed steps and the wander over the loop; pack_params then reads the remaining
 * settings and merges both. The first stage may hand on values that are not finite, and the second
 * replaces them, so the results of animated_glitch should reach the block only through
 * pack_params.
 */
#include "render/fx/glitch/params.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "render/js/js.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/grey_or.h"
#include "render/shared/reading/reading.h"
#include "render/shared/signal/signal.h"

namespace qv::fx::glitch {

namespace {

using reading::number_or;

using reading::finite_or;

// fmod keeps the sign of its first argument, so the second pass brings negatives into 0 to n: -1
// with n = 6 gives 5.
double pmod(double a, double n) { return std::fmod(std::fmod(a, n) + n, n); }

}  // namespace

Animated animated_glitch(const params::Get& params, const nlohmann::json& defaults, bool doc_loop_on, double time_s,
                         double doc_loop_s) {
  Animated a;
  a.density = signal::number_or_default(params, key("density"), defaults);
  a.max_shift = signal::number_or_default(params, key("maxShift"), defaults);
  a.color_boost = signal::number_or_default(params, key("colorBoost"), defaults);
  a.seed = signal::number_or_default(params, key("seed"), defaults);

  const motion::LoopClock clock =
      motion::loop_clock(params, doc_loop_on, std::isfinite(time_s) ? time_s : 0, doc_loop_s);
  const double loop = clock.loop, phase = clock.progress;
  double step = 0;
  if (js::truthy(params.at(key("animate")))) {
    // About six seed steps a second, rounded to a whole number per loop and at least one, so the
    // sequence restarts at the seam. A 5 s loop has 30 steps, and phase 0.26 is step 7.
    const double l = std::max(std::floor(6 * loop + 0.5), 1.0);
    step = pmod(std::floor(phase * l), l);
  }
  const double amount_in = js::number(params.at(key("animAmount")));
  // Written as a negation so that NaN also leaves here. The seed steps still apply, but the values
  // stay unclamped.
  if (!(std::isfinite(amount_in) && amount_in > 0.001)) {
    a.seed += step;
    return a;
  }
  const double speed = std::max(number_or(params, key("animSpeed"), 1), 0.05);
  const double amount = std::clamp(amount_in, 0.0, 1.5);
  // The shared wander at site 199: w0 and w1 are smooth noises mapped to
  // -1..1, w3 the two breathing sines.
  const std::array<double, 4> w = motion::loop_wander(clock, speed, 199);
  // Density only ever rises from its setting, by at most 0.25 at amount 1, whereas the shift
  // swings both ways, by up to half.
  a.density += (w[0] + 1) / 2 * 0.25 * amount;
  a.max_shift *= 1 + w[1] * 0.5 * amount;
  a.color_boost *= 1 + w[3] * 0.2 * amount;
  const double seed_rate = 0.8 * speed;
  double m = 0;
  if (seed_rate > 1e-4) {
    const double l2 = std::max(std::floor(seed_rate * loop + 0.5), 1.0);
    m = pmod(std::floor(phase * l2), l2);
  }
  a.seed = a.seed + m + step;
  // These bounds let NaN through, because its comparisons are false; finite_or and isfinite in
  // pack_params catch it later.
  a.color_boost = std::max(a.color_boost, 0.0);
  a.max_shift = std::max(a.max_shift, 2.0);
  a.density = std::clamp(a.density, 0.0, 1.0);
  return a;
}

blocks::GlitchParams pack_params(const params::Get& params, Size source, const Animated& animated) {
  const double ps = motion::pixel_scale_of(params);
  blocks::GlitchParams b;
  b.fg = reading::linear_or_grey(params, key("foreground"), 1, 1);
  b.bg = reading::linear_or_grey(params, key("background"), 0, 1);
  b.resolution = {static_cast<double>(source.width), static_cast<double>(source.height)};
  b.brightness = number_or(params, key("brightness"), 0);
  b.contrast = number_or(params, key("contrast"), 0);
  b.gamma = number_or(params, key("gamma"), 1);
  b.colorMode = reading::colour_mode(params.at(key("colorMode")));
  b.density = finite_or(animated.density, 0.62);
  b.edgeBias = number_or(params, key("edgeBias"), 0.75);
  b.stripHeight = std::max(number_or(params, key("stripHeight"), 4), ps);
  // The floor of 4 is stricter than the 2 applied after the wander, so a shift animated down to 2
  // is packed as 4.
  b.maxShift = std::isfinite(animated.max_shift) ? std::max(animated.max_shift, 4.0) : 36;
  b.dragLength = std::max(number_or(params, key("dragLength"), 48), 4 * ps);
  b.colorBoost = finite_or(animated.color_boost, 2.4);
  b.grain = number_or(params, key("grain"), 0.05);
  b.seed = finite_or(animated.seed, 7);
  b.maskThreshold = number_or(params, key("maskThreshold"), 0.12);
  b.maskPad = std::max(number_or(params, key("maskPad"), 28), 0.0);
  const double overflow = js::number(params.at(key("overflow")));
  // Infinity is rejected before the clamp, so it gives 0 and not 1.
  b.overflow = std::isfinite(overflow) ? std::clamp(overflow, 0.0, 1.0) : 0;
  b.maskMode = signal::mask_code(params.at(key("maskMode")), 0);
  b.maskInvert = js::truthy(params.at(key("maskInvert"))) ? 1 : 0;
  b.emissiveGain = std::max(number_or(params, key("emissiveGain"), 1), 0.0);
  b.glitchGain = std::max(number_or(params, key("glitchGain"), 1), 0.0);
  b.needsEdge = 0;
  b.pixelScale = finite_or(ps, 0);
  b.loops = {8, 3, 0, 0};
  return b;
}

}  // namespace qv::fx::glitch
