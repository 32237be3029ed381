/*
 * Turns one step's values and the loop clock into the effect's parameter block. Shift, bead
 * density and frequency are read first, because a slow wander may change them before they are
 * limited and stored. The loop angles, the random tick and the bead scroll come last, and the
 * scroll reads the density already stored in the block. Rates are rounded to whole cycles per loop
 * so that the end meets the start.
 */
#include "render/fx/ribbon_scan/params.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "render/js/js.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/grey_or.h"
#include "render/shared/reading/reading.h"
#include "render/shared/signal/signal.h"

namespace qv::fx::ribbon_scan {

namespace {

using reading::number_or;

// A name's position is its code, so the order is fixed: the model's column_shift takes 1 as wave,
// 2 as luminance, 3 as random and the rest as noise.
constexpr std::array<std::string_view, 4> shift_modes{"noise", "wave", "luminance", "random"};
constexpr std::array<std::string_view, 5> themes{"original", "acidGreen", "mono", "cyber", "amber"};

}  // namespace

blocks::RibbonParams pack_params(const params::Get& params, Size output, const motion::LoopClock& clock) {
  constexpr double two_pi = 2 * std::numbers::pi;
  double shift = number_or(params, key("shiftAmount"), 35);
  double density = number_or(params, key("capsuleDensity"), 0.25);
  double freq = number_or(params, key("shiftFreq"), 0.15);
  const double amount = std::clamp(number_or(params, key("animAmount"), 0), 0.0, 1.5);
  if (amount > 0.001) {
    const double speed = std::max(2 * number_or(params, key("animateSpeed"), 0.5), 0.1);
    const std::array<double, 4> w = motion::loop_wander(clock, speed, 227);
    // With amount 1, a wander of 1 turns 35 into 35 * 1.5 = 52.5, while a wander of -1 leaves 35.
    shift = std::max(0.0, shift * ((0.5 * w[0] + 0.5) * 0.5 * amount + 1));
    density = std::clamp(density + 0.15 * amount * w[1], 0.0, 1.0);
    freq = std::max(0.01, freq * (0.3 * amount * w[2] + 1));
  }
  const double s = motion::pixel_scale_of(params);

  blocks::RibbonParams b;
  b.bg = reading::linear_or_grey(params, key("background"), 0, 1);
  b.resolution = {static_cast<double>(output.width), static_cast<double>(output.height)};
  b.pixelScale = s;
  b.brightness = number_or(params, key("brightness"), 0);
  b.contrast = number_or(params, key("contrast"), 0);
  b.gamma = reading::gamma_or(params, key("gamma"));
  b.transparent = js::truthy(params.at(key("transparent"))) ? 1 : 0;
  b.colWidth = std::max(number_or(params, key("colWidth"), 12), s);
  b.shading = std::clamp(number_or(params, key("shading"), 0.65), 0.0, 1.0);
  b.shiftAmount = std::max(shift, 0.0);
  b.shiftMode = signal::name_code(params.at(key("shiftMode")), shift_modes, 0);
  // A NaN fails the comparison and also ends at 0.01.
  b.shiftFreq = freq > 0.01 ? freq : 0.01;
  b.capsuleDensity = std::clamp(density, 0.0, 1.0);
  b.capsuleWidth = std::max(number_or(params, key("capsuleWidth"), 4), s);
  b.capsuleHeight = std::max(number_or(params, key("capsuleHeight"), 12), 2 * s);
  b.colorTheme = signal::name_code(params.at(key("colorTheme")), themes, 1);
  b.colorThreshold = std::clamp(number_or(params, key("colorThreshold"), 0.45), 0.0, 1.0);
  const nlohmann::json* animated = params.at(key("animated"));
  // Only a real JSON false freezes the effect; 0, null or a missing value leaves it animated.
  const bool still = animated && animated->is_boolean() && !animated->get<bool>();
  b.animated = still ? 0 : 1;
  const double v = std::max(0.0, number_or(params, key("animateSpeed"), 0.5));
  b.animateSpeed = v;
  b.maskMode = signal::mask_code(params.at(key("maskMode")), -1);
  b.maskThreshold = std::clamp(number_or(params, key("maskThreshold"), 0.15), 0.02, 0.95);
  b.maskInvert = js::truthy(params.at(key("maskInvert"))) ? 1 : 0;
  b.emissiveGain = std::max(0.0, number_or(params, key("emissiveGain"), 1));

  const double loop = clock.loop, phase = clock.progress;
  const auto angle = [&](double r) { return two_pi * signal::whole_cycles(r, loop, 0) * phase; };
  if (still) {
    // A fixed tick keeps the random shifts in place; the other loop terms are not written.
    b.randomTickTerm = 42;
  } else if (v > 0) {
    b.waveAngle = angle(5 * v / two_pi);
    b.noiseAngleA = angle(1.5 * v / two_pi);
    b.noiseAngleB = angle(3.2 * v / two_pi);
    b.noiseAngleC = angle(0.8 * v / two_pi);
    if (10 * v > 0.0001) {
      // Speed 0.5 over 5 s gives 25 ticks. At phase 0.2 the tick is 5 and the term 55, and the
      // remainder brings tick 25 back to 0.
      const double t = std::max(1.0, std::floor(10 * v * loop + 0.5));
      b.randomTickTerm = 11 * std::fmod(std::fmod(std::floor(phase * t), t) + t, t);
    }
    // The density is narrowed to f32 as in the model's bead loop, so both get the same spacing:
    // 0.25 gives 195.
    const double spacing = std::max(30.0, 250 - 220 * static_cast<double>(static_cast<float>(b.capsuleDensity)));
    const double q = 55 * v / spacing;
    const double n = q > 0.0001 ? std::max(1.0, std::floor(q * loop + 0.5)) : 1;
    const double f = n * phase;
    // Keeping only the fraction holds the offset below one spacing. At speed 0.5 over 5 s the
    // beads travel one spacing, so phase 0.2 gives 39 at scale 1.
    b.beadOffset = spacing * (f - std::floor(f)) * s;
  }
  return b;
}

}  // namespace qv::fx::ribbon_scan
