/*
 * Turns one frame's parameter values and loop clock into a filled `PaperPrintParams`. The pixel
 * scale and block size come first, because later floors, the press band and `canvasBlock` are
 * derived from them. When `animate` is truthy, the clock moves four print strengths and sends a
 * press band down the frame; otherwise both stay at rest. The remaining fields are read straight
 * from the parameters.
 */
#include "render/fx/paper_print/params.h"

#include <algorithm>
#include <cmath>

#include "render/js/js.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/grey_or.h"
#include "render/shared/reading/reading.h"
#include "render/shared/signal/signal.h"

namespace qv::fx::paper_print {

namespace {

using reading::linear_or_hex;
using reading::number_or;

using reading::unit_or;

// The match is exact: "wide" gives 1 and "tall" gives 2, while another spelling, a non-text value
// or a missing key gives 0.
double shape_code(const params::Get& params) {
  const nlohmann::json* v = params.at(key("blockShape"));
  return reading::is_text(v, "wide") ? 1 : reading::is_text(v, "tall") ? 2 : 0;
}

}  // namespace

blocks::PaperPrintParams pack_params(const params::Get& params, Size size, const motion::LoopClock& clock) {
  const double s = motion::pixel_scale_of(params);
  const double block = std::max(2 * s, number_or(params, key("blockSize"), 8));
  // Only JSON true counts here, whereas `animate` below takes whatever JavaScript holds truthy,
  // such as a non-empty string.
  const bool transparent = reading::is_true(params.at(key("transparent")));
  const bool animate = js::truthy(params.at(key("animate")));
  const double amount = std::clamp(number_or(params, key("animAmount"), 0.5), 0.0, 1.5);

  double mid_density = unit_or(params, key("midDensity"), 0.95);
  double shadow_density = unit_or(params, key("shadowDensity"), 1);
  double vertical = unit_or(params, key("verticalLineIntensity"), 0.55);
  double hatch = unit_or(params, key("diagonalHatch"), 0.45);
  if (animate) {
    const double speed = std::max(0.05, number_or(params, key("animSpeed"), 1));
    const std::array<double, 4> w = motion::loop_wander(clock, speed, 53);
    // Clamped again because the wander is added after the read: with 0.95, amount 0.5 and both
    // weights at 1, the sum is 1.01 and is stored as 1.
    mid_density = std::clamp(mid_density + amount * (0.08 * w[0] + 0.04 * w[3]), 0.0, 1.0);
    shadow_density = std::clamp(shadow_density + amount * 0.06 * w[1], 0.0, 1.0);
    vertical = std::clamp(vertical + amount * (0.05 * w[3] + 0.12 * w[2]), 0.0, 1.0);
    hatch = std::clamp(hatch + amount * 0.08 * w[1], 0.0, 1.0);
  }

  blocks::PaperPrintParams p;
  const double height = static_cast<double>(size.height);
  // At least three blocks, or 6% of the height if larger: blocks of 8 on 100 rows give 24, not 6.
  const double half_band = std::max(3 * block, 0.06 * height);
  p.press = {0, 0, half_band, 1};
  p.pressPhase = {0, transparent ? 1.0 : 0.0};
  if (animate && amount > 0.001) {
    const double speed = std::max(0.1, number_or(params, key("animSpeed"), 1));
    // Whole cycles per loop bring the band back to its starting place when the loop wraps; a
    // fractional count would make it jump there.
    const double cycles = signal::whole_cycles(0.35 * speed, clock.loop, 0);
    const double ticks = signal::whole_cycles(1.2 * speed, clock.loop, 0);
    const double turns = cycles * clock.progress;
    const double f = turns - std::floor(turns);
    // The centre runs from `-half_band` to `height + half_band`, so the band starts and ends
    // outside the frame. `amount` may reach 1.5 for the wander, but the press takes at most 1.
    p.press = {std::min(amount, 1.0), (2 * half_band + height) * f - half_band, half_band, ticks};
    p.pressPhase.x = clock.progress;
  }

  const double opacity = transparent ? 0 : unit_or(params, key("backgroundOpacity"), 1);
  p.paperCol = linear_or_hex(params, key("paperColor"), "#f4eee0", opacity);
  p.midCol = linear_or_hex(params, key("midColor"), "#d4ff2e", 1);
  p.shadowCol = linear_or_hex(params, key("shadowColor"), "#000000", 1);
  // The alpha lane carries `colorFollow`, not an opacity.
  p.accentCol = linear_or_hex(params, key("accentColor"), "#000000", unit_or(params, key("colorFollow"), 0));
  p.resolution = {static_cast<double>(size.width), height};
  p.tone = {number_or(params, key("brightness"), 0), number_or(params, key("contrast"), 0)};
  p.tone2 = {number_or(params, key("gamma"), 1), js::truthy(params.at(key("invert"))) ? 1.0 : 0.0};
  p.block = {block, shape_code(params)};
  p.zones0 = {std::clamp(number_or(params, key("deepShadowThreshold"), 0.15), 0.0, 0.5),
              number_or(params, key("shadowThreshold"), 0.32)};
  p.zones1 = {number_or(params, key("midThreshold"), 0.65), number_or(params, key("highlightThreshold"), 0.92)};
  // A rule length that is not a number takes its floor.
  auto at_least = [&](params::Key k, double floor) { return std::max(floor, number_or(params, k, floor)); };
  p.scan = {at_least(key("scanlineSpacing"), s), at_least(key("scanlineThickness"), 0.5 * s)};
  p.vline = {at_least(key("verticalLineSpacing"), s), at_least(key("verticalLineThickness"), 0.5 * s)};
  p.finish0 = {vertical, unit_or(params, key("paperGrain"), 0.4)};
  p.finish1 = {hatch, mid_density};
  p.finish2 = {shadow_density, std::max(number_or(params, key("emissiveGain"), 1), 0.0)};
  p.flags = {0, clock.local};
  p.pixelScale = s;
  // The block edge with the pixel scale divided out: 6 at scale 2 gives 3.
  p.canvasBlock = block / s;
  p.landingSteps = 4;
  return p;
}

}  // namespace qv::fx::paper_print
