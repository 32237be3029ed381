/*
 * Turns the effect's loosely typed values into the numeric lanes of its uniform block. The
 * simulation size is settled first because speed and a finish lane scale with its height; then
 * density, drip and brightness are read and, if animated, wandered before the final clamps, so
 * animated values obey the same limits. Text or missing values end in a fallback and not in a NaN
 * lane.
 */
#include "render/fx/rain_reveal/params.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/js/js.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::rain_reveal {

namespace {

using reading::number_or;

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
double round_half_up(double v) { return std::floor(v + 0.5); }

using reading::is_false;

// An unreadable colour takes the fallback whole; w is the caller's own value and need not be an
// alpha.
blocks::V4 colour(const params::Get& params, params::Key k, std::array<double, 3> fallback, double w) {
  const auto c = js::hex_to_linear(params.at(k));
  const std::array<double, 3> rgb = c ? *c : fallback;
  return {rgb[0], rgb[1], rgb[2], w};
}

}  // namespace

RainSizes rain_sizes(Size output) {
  // At least 1, so an empty output does not divide by zero below.
  const double w = std::max(1.0, round_half_up(output.width)), h = std::max(1.0, round_half_up(output.height));
  double sim_w = 1024, sim_h = 1024;
  if (w >= h)
    sim_h = std::max(2.0, round_half_up(h * 1024 / w));
  else
    sim_w = std::max(2.0, round_half_up(w * 1024 / h));
  const double emit_w = std::max(2.0, std::floor(sim_w / 2)), emit_h = std::max(2.0, std::floor(sim_h / 2));
  return {{static_cast<uint32_t>(sim_w), static_cast<uint32_t>(sim_h)},
          {static_cast<uint32_t>(emit_w), static_cast<uint32_t>(emit_h)}};
}

blocks::RainParams pack_rain_params(const params::Get& params, Size output, const motion::LoopClock& clock) {
  const RainSizes sizes = rain_sizes(output);
  const double sim_h = sizes.sim.height;
  double density = number_or(params, key("density"), 130);
  double drip = number_or(params, key("drip"), 0.5);
  double bright = number_or(params, key("bright"), 1.1);
  if (js::truthy(params.at(key("animate")))) {
    const double rate = std::max(0.05, number_or(params, key("animSpeed"), 1));
    const double amount = std::clamp(number_or(params, key("animAmount"), 0.5), 0.0, 1.5);
    const std::array<double, 4> w = motion::loop_wander(clock, rate, 89);
    // Density swings both ways, by up to 37.5% at amount 1.5 for a wander of 1; drip is only
    // raised, a wander of -1 adding nothing. The floor of 10 applies only while animating, so a
    // still density of 0 draws no drops.
    density = std::max(10.0, density * (1 + 0.25 * amount * w[0]));
    drip = std::clamp(drip + 0.2 * amount * (0.5 + 0.5 * w[1]), 0.0, 1.0);
    bright = std::max(0.2, bright * (1 + 0.08 * amount * w[3]));
  }
  const double period = clock.period;
  // The modulo in timing.x divides by this, so a zero period must not reach it.
  const double m = std::max(period, 0.05);
  const double settled = clock.local + 2.5;
  // 130 * 60 = 7800, so a non-finite density draws as many drops as the fallback density.
  const double drops = std::isfinite(density) ? std::clamp(round_half_up(density * 60), 0.0, most_drops) : 7800;
  // NAN marks a seed that cannot be read, which timing.w turns into 1.
  const double seed = number_or(params, key("seed"), NAN);
  const double gain = js::number(params.at(key("emissiveGain")));
  const motion::FieldMotion field = motion::read_field_motion(params);

  blocks::RainParams p;
  p.size = {static_cast<double>(output.width), static_cast<double>(output.height), static_cast<double>(sizes.sim.width),
            sim_h};
  p.emit = {static_cast<double>(sizes.emit.width), static_cast<double>(sizes.emit.height),
            number_or(params, key("threshold"), 0.1), std::max(number_or(params, key("softness"), 0.5), 0.001)};
  // The switches differ on odd values: highlights stay on unless given false, while shadows and
  // edges stay off unless given true. A 0 or a 1 changes neither kind.
  p.flags = {is_false(params.at(key("fromHighlights"))) ? 0.0 : 1.0,
             reading::is_true(params.at(key("fromShadows"))) ? 1.0 : 0.0,
             reading::is_true(params.at(key("fromEdges"))) ? 1.0 : 0.0, number_or(params, key("edgeBoost"), 2.5)};
  // Angles go from degrees to radians, and speed from a share of the simulation's height to its
  // pixels: 0.45 * 576 = 259.2.
  p.motion = {number_or(params, key("direction"), 0) * std::numbers::pi / 180,
              number_or(params, key("spread"), 8) * std::numbers::pi / 180,
              number_or(params, key("speed"), 0.45) * sim_h, std::max(number_or(params, key("emerge"), 0.6), 0.0)};
  p.life = {std::max(std::isfinite(drip) ? drip : 0.5, 0.0001), std::max(number_or(params, key("streak"), 1.2), 0.0),
            std::max(std::isfinite(bright) ? bright : 1.1, 0.0), std::max(number_or(params, key("follow"), 0.3), 0.0)};
  p.finish = {std::max(number_or(params, key("ghost"), 0), 0.0), is_false(params.at(key("floor"))) ? 0.0 : 1.0,
              std::max(sim_h / 500, 1.5), std::isfinite(gain) ? std::max(gain, 0.0) : 1};
  // Wraps the settled time into the period: at 3 s of a 5 s loop, 5.5 becomes 0.5.
  p.timing = {settled - m * std::floor(settled / m), period, drops,
              std::isfinite(seed) ? std::max(round_half_up(seed), 0.0) : 1};
  p.ink = colour(params, key("foreground"), {0.79, 0.78, 0.74}, motion::pixel_scale_of(params));
  p.ground = colour(params, key("background"), {0.0015, 0.0015, 0.0018}, js::truthy(params.at(key("transparent"))) ? 0 : 1);
  // A whole number of waves per loop, so that the end meets the start: 0.6 * 5 + 0.5 floors to 3.
  // A slow but moving field still gets one, a field at rest none.
  p.wave = {field.speed > 0.0001 ? std::max(1.0, std::floor(field.speed * clock.loop + 0.5)) : 0, 0, 0, 0};
  p.loops = {9, 4, 1, 0};
  return p;
}

}  // namespace qv::fx::rain_reveal
