/*
 * Turns a step's values and the loop clock into the params block of one wave frame. Amplitude,
 * frequency and line width are read first, then swelled by a slow wander if asked for; the travel
 * along the rows is worked out separately, and the rest is read and clamped straight into the
 * block.
 */
#include "render/fx/wave/params.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/shared/motion/packing.h"
#include "render/shared/reading/grey_or.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::wave {

namespace {

using reading::linear_or_grey;
using reading::number_or;

double not_nan_or(double v, double fallback) { return std::isnan(v) ? fallback : v; }

}  // namespace

blocks::WaveParams pack_params(const params::Get& params, Size output, const motion::LoopClock& clock) {
  const double ps = motion::pixel_scale_of(params);
  double a = number_or(params, key("amplitude"), 18);
  double f = number_or(params, key("frequency"), 1);
  double w = number_or(params, key("lineWidth"), 1.2);

  const double amount = number_or(params, key("animAmount"), 0);
  if (amount > 0.001) {
    const double g = std::clamp(amount, 0.0, 1.5);
    const double rate = std::max(number_or(params, key("animSpeed"), 1), 0.05);
    const std::array<double, 4> wv = motion::loop_wander(clock, rate, 197);
    // `std::max` returns its first argument when that is NaN, so the fallback is needed as well as
    // the floor. Amplitude 18 with both wander values and g at 1 becomes 18 * 1.55 = 27.9.
    a = not_nan_or(std::max(a * (1 + (0.2 * wv[0] + 0.35 * wv[3]) * g), ps), ps);
    f = std::max(f * (1 + 0.25 * wv[1] * g), 0.1);
    w = not_nan_or(std::max(w * (1 + 0.15 * wv[2] * g), 0.3 * ps), 0.3 * ps);
  }

  double travel = 0;
  if (!reading::is_false(params.at(key("animate")))) {
    // Starts from the frequency as read, not the swelled one, so the number of turns stays the
    // same through the loop.
    const double turns = std::max(number_or(params, key("frequency"), 1) / (2 * std::numbers::pi), 0.0);
    if (turns > 0.0001)
      travel = std::max(1.0, std::floor(turns * clock.loop + 0.5)) * 2 * std::numbers::pi * clock.progress;
  }

  const double gamma = number_or(params, key("gamma"), 1);

  blocks::WaveParams p;
  p.fg = linear_or_grey(params, key("foreground"), 1, 1);
  p.bg = linear_or_grey(params, key("background"), 0,
                        std::clamp(number_or(params, key("backgroundOpacity"), 1), 0.0, 1.0));
  p.resolution = {static_cast<double>(output.width), static_cast<double>(output.height)};
  p.pixelScale = ps;
  // Halves round up, and 8 rows is the least: 47.5 gives 48 and 3 gives 8.
  p.lineCount = std::max(std::floor(number_or(params, key("lineCount"), 48) + 0.5), 8.0);
  p.amplitude = a;
  p.frequency = f;
  p.lineWidth = not_nan_or(std::max(0.2 * ps, w), 0.2 * ps);
  p.brightness = number_or(params, key("brightness"), 0);
  p.contrast = number_or(params, key("contrast"), 0);
  p.gamma = gamma;
  p.colorMode = reading::colour_mode(params.at(key("colorMode")));
  p.travel = travel;
  p.emissiveGain = std::max(number_or(params, key("emissiveGain"), 1), 0.0);
  p.inkGlow = std::max(number_or(params, key("inkGlow"), 0), 0.0);
  p.needsEdge = 0;
  p.rowReach = 1;
  p.warpSteps = 2;
  return p;
}

}  // namespace qv::fx::wave
