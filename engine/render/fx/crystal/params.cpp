/*
 * Turns a step's named values into the numeric block the crystal shader reads. The loop clock
 * gives the phase, whole cycle counts and the sparkle tick; gloss, glow, dispersion and sheen are
 * read first, moved by the optional wobble and clamped last. The remaining values are coerced,
 * defaulted and limited one by one as they are stored.
 */
#include "render/fx/crystal/params.h"

#include <algorithm>
#include <cmath>

#include "render/defaults/defaults.h"
#include "render/js/js.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/grey_or.h"
#include "render/shared/reading/reading.h"
#include "render/shared/signal/signal.h"

namespace qv::fx::crystal {

namespace {

// The key's render default when that is a number, else `fallback`.
double default_of(std::string_view name, double fallback) {
  const std::optional<nlohmann::json> entry = defaults(effect_id);
  // The presence check has to come first: operator[] on a const json object is undefined for a key
  // it does not hold.
  if (!entry || !entry->contains(name)) return fallback;
  const nlohmann::json& v = (*entry)[std::string(name)];
  return v.is_number() ? v.get<double>() : fallback;
}

}  // namespace

blocks::CrystalParams pack_params(const params::Get& params, Size source, const motion::LoopClock& clock) {
  const double ps = motion::pixel_scale_of(params);
  const double shimmer = reading::clamped_or(params, key("shimmerSpeed"), 0, 1, 0.3);
  const double loop = clock.loop, phase = clock.progress;
  // Whole counts let the motion meet itself at the loop's end. With shimmer 0.3 and a 5 s loop,
  // rate 0.4 gives 0.6, which becomes one cycle; the minimum of 0 lets a shimmer of 0 stand still.
  const auto cycles = [&](double rate) { return signal::whole_cycles(rate * shimmer, loop, 0); };
  const double tick = signal::loop_tick(3, loop, phase);

  // These four stay unclamped until they are stored, so the wobble is added to the raw value: a
  // glossiness of 4.4 still ends at 1 while it wobbles.
  double gloss = reading::number_or(params, key("glossiness"), default_of("glossiness", 0.75));
  double glow = reading::number_or(params, key("glow"), default_of("glow", 0.5));
  double dispersion = reading::number_or(params, key("dispersion"), default_of("dispersion", 0.45));
  double sheen = reading::number_or(params, key("rainbowSheen"), default_of("rainbowSheen", 0.6));
  const double amount = reading::clamped_or(params, key("animAmount"), 0, 1.5, 0);
  if (amount > 0.001) {
    // The wobble reads the unclamped shimmerSpeed and has a floor of 0.1, so it keeps moving when
    // the shimmer itself is 0.
    const double speed = std::max(2 * reading::number_or(params, key("shimmerSpeed"), 0.3), 0.1);
    const std::array<double, 4> w = motion::loop_wander_from(clock, speed, 223, {0, 0, 0});
    dispersion += w[1] * 0.2 * amount;
    sheen += (w[0] * 0.5 + 0.5) * 0.3 * amount;
    gloss += w[3] * 0.15 * amount;
    glow += (w[2] * 0.5 + 0.5) * 0.2 * amount;
  }

  blocks::CrystalParams b;
  b.fg = reading::linear_or_grey(params, key("foreground"), 1, 1);
  b.resolution = {static_cast<double>(source.width), static_cast<double>(source.height)};
  b.brightness = reading::number_or(params, key("brightness"), 0);
  b.contrast = reading::number_or(params, key("contrast"), 0);
  b.gamma = reading::gamma_or(params, key("gamma"));
  const double size = js::number(params.at(key("cellSize")));
  // The floor applies after the fallback: a missing size gives 12, and a size of 1 at pixel scale
  // 2 gives 6.
  b.cellSize = std::max(std::isfinite(size) ? size : 12, 3 * ps);
  b.shardDensity = reading::clamped_or(params, key("shardDensity"), 0, 1, 0.65);
  b.shardLength = reading::clamped_or(params, key("shardLength"), 0, 180, 0);
  b.glossiness = std::clamp(gloss, 0.0, 1.0);
  b.glow = std::clamp(glow, 0.0, 1.0);
  b.dispersion = std::clamp(dispersion, 0.0, 1.0);
  b.rainbowSheen = std::clamp(sheen, 0.0, 1.0);
  b.shimmerSpeed = shimmer;
  constexpr std::array<std::string_view, 4> patterns{"none", "dots", "grid", "mesh"};
  b.bgPattern = signal::name_code(params.at(key("bgPattern")), patterns, 0);
  b.invert = js::truthy(params.at(key("invert"))) ? 1 : 0;
  b.colorRichness = reading::clamped_or(params, key("colorRichness"), 0, 1.5, 0.35);
  b.baseBrightness = reading::clamped_or(params, key("baseBrightness"), 0.5, 1.5, 1);
  b.boxSize = reading::clamped_or(params, key("boxSize"), 0.15, 1, 0.55);
  b.dotBrightness = reading::clamped_or(params, key("dotBrightness"), 0, 1.5, 0.75);
  b.sizeVar = reading::clamped_or(params, key("sizeVar"), 0, 1, 1);
  b.paperAlpha = reading::clamped_or(params, key("backgroundOpacity"), 0, 1, 1);
  b.emissiveGain = std::max(reading::number_or(params, key("emissiveGain"), 1), 0.0);
  b.loopPhase = phase;
  b.needsEdge = 0;
  b.boxCycles = cycles(0.4);
  b.dotCycles = cycles(0.35);
  b.sparkleHueCycles = cycles(0.7);
  // The half step puts the clock in the middle of a tick, away from its edges: tick 3 gives 3.5 /
  // 3.
  b.sparkleClock = (tick + 0.5) / 3;
  b.pixelScale = ps;
  b.loops = 2;
  return b;
}

}  // namespace qv::fx::crystal
