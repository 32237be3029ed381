/*
 * Turns the film prism's named values and the loop clock into the numbers of one block. Halation,
 * prism intensity, leak opacity and aberration are read first, because the wobble may change them
 * before they are stored; the other values are read as their members are filled. Time enters in
 * two ways: through the wander behind that wobble, and through angles and a grain phase worked out
 * from the clock's loop and progress.
 */
#include "render/fx/film_prism/params.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/js/js.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"
#include "render/shared/signal/signal.h"

namespace qv::fx::film_prism {

namespace {

using reading::number_or;

using reading::finite_or;

double leak_style(const nlohmann::json* value) {
  constexpr std::array<std::string_view, 6> names{"left", "right", "top", "bottom", "radial", "animated"};
  return signal::name_code(value, names, 0);
}

}  // namespace

blocks::FilmPrismParams pack_film_params(const params::Get& params, const nlohmann::json& defaults, Size source,
                                         const motion::LoopClock& clock) {
  const auto n = [&](params::Key k) { return signal::number_or_default(params, k, defaults); };
  const double ps = motion::pixel_scale_of(params);
  double halation = n(key("halation"));
  double intensity = n(key("prismIntensity"));
  double leak = n(key("lightLeakOpacity"));
  double aberration = n(key("aberration"));
  const double amount = std::clamp(number_or(params, key("animAmount"), 0.5), 0.0, 1.5);
  // At or below 0.001 the four values skip the clamps in this branch too, so a halation above 1 is
  // then stored as given.
  if (amount > 0.001) {
    const double speed = std::max(number_or(params, key("animSpeed"), 1), 0.05);
    const std::array<double, 4> w = motion::loop_wander(clock, speed, 211);
    // The wander is remapped so that -1 adds nothing and 1 adds the full share: at amount 0.5,
    // halation 0.35 peaks at 0.475.
    halation = std::clamp(halation + (w[0] * 0.5 + 0.5) * 0.25 * amount, 0.0, 1.0);
    // Scaled, not added to, so an intensity of 0 stays 0 at every wobble amount.
    intensity = std::max(intensity * (1 + w[1] * 0.2 * amount), 0.0);
    leak = std::clamp(leak + (w[2] * 0.5 + 0.5) * 0.2 * amount, 0.0, 1.0);
    aberration = std::max(aberration * (1 + w[3] * 0.35 * amount), 0.0);
  }

  const double loop = clock.loop, phase = clock.progress;
  const auto angle = [&](double rate) { return finite_or(signal::loop_angle(rate, loop, phase), 0); };
  blocks::FilmPrismParams b;
  b.resolution = {static_cast<double>(source.width), static_cast<double>(source.height)};
  b.prismLength = std::max(n(key("prismLength")), 0.0);
  b.prismAngle = n(key("prismAngle")) * std::numbers::pi / 180;
  b.prismSamples = std::clamp(std::floor(n(key("prismSamples")) + 0.5), 1.0, 24.0);
  b.prismIntensity = finite_or(intensity, 0);
  b.aberration = std::isfinite(aberration) ? std::max(aberration, 0.0) : 0;
  b.halation = finite_or(halation, 0);
  const double blur = n(key("halationBlur"));
  // NaN is tested apart because std::max(NaN, x) returns the NaN, which finite_or would then turn
  // into 0 instead of two pixel scales.
  b.halationBlur = finite_or(std::isnan(blur) ? 2 * ps : std::max(blur, 2 * ps), 0);
  b.lightLeakOpacity = finite_or(leak, 0);
  b.lightLeakStyle = leak_style(params.at(key("lightLeakStyle")));
  b.lightLeakScale = n(key("lightLeakScale"));
  const nlohmann::json* animate = params.at(key("animateLeaks"));
  b.animateLeaks = animate && animate->is_boolean() && !animate->get<bool>() ? 0 : 1;
  b.filmContrast = n(key("filmContrast"));
  b.filmFade = n(key("filmFade"));
  b.shadowTint = n(key("shadowTint"));
  b.highlightTint = n(key("highlightTint"));
  b.grain = n(key("grain"));
  b.maskMode = signal::mask_code(params.at(key("maskMode")), -1);
  b.maskThreshold = n(key("maskThreshold"));
  b.maskInvert = js::truthy(params.at(key("maskInvert"))) ? 1 : 0;
  b.brightness = number_or(params, key("brightness"), 0);
  b.contrast = number_or(params, key("contrast"), 0);
  b.gamma = number_or(params, key("gamma"), 1);
  b.leakFlutterAngle = angle(1.8);
  b.leakDriftAngle = angle(0.5);
  b.leakOrbit1x = angle(0.7);
  b.leakOrbit1y = angle(0.91);
  b.leakOrbit2x = finite_or(angle(0.9) + 2.0, 0);
  b.leakOrbit2y = finite_or(angle(0.99) + 2.2, 0);
  // A whole number of ticks per loop, at least one, lets the grain close at the seam: a 5 s loop
  // gives floor(445.6 + 0.5) = 446.
  b.grainPhase = finite_or(std::max(1.0, std::floor(89.12 * loop + 0.5)) * phase, 0);
  b.emissiveGain = std::max(number_or(params, key("emissiveGain"), 1), 0.0);
  b.needsEdge = 0;
  b.pixelScale = finite_or(ps, 0);
  return b;
}

}  // namespace qv::fx::film_prism
