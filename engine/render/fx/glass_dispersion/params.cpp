#include "render/fx/glass_dispersion/params.h"

#include <algorithm>
#include <cmath>

#include "render/js/js.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"
#include "render/shared/signal/signal.h"

namespace qv::fx::glass_dispersion {

namespace {

// The value read as a script number, `fallback` when not finite, else
// clamped to lo..hi.
double clamped(const params::Get& params, params::Key k, double fallback, double lo, double hi) {
  return reading::clamped_or(params, k, lo, hi, fallback);
}

}  // namespace

blocks::GlassParams pack_params(const params::Get& params, Size output, const motion::LoopClock& clock) {
  const double ps = motion::pixel_scale_of(params);
  const double shimmer = clamped(params, key("shimmerSpeed"), 0.34, 0, 1.5);
  const double loop = clock.loop, phase = clock.progress;
  const auto scroll = [&](double rate) { return signal::whole_cycles(rate * shimmer, loop, 0) * phase; };
  const double ticks = std::max(1.0, std::floor(3.5 * loop + 0.5));
  const double tick = std::fmod(std::fmod(std::floor(phase * ticks), ticks) + ticks, ticks);

  blocks::GlassParams b;
  const auto bg = js::hex_to_linear(params.at(key("background"))).value_or(std::array<double, 3>{0, 0, 0});
  b.bg = {bg[0], bg[1], bg[2], clamped(params, key("backgroundOpacity"), 1, 0, 1)};
  b.resolution = {static_cast<double>(output.width), static_cast<double>(output.height)};
  b.brightness = reading::number_or(params, key("brightness"), 0);
  b.contrast = reading::number_or(params, key("contrast"), 0);
  const double gamma = reading::number_or(params, key("gamma"), 1);
  b.gamma = gamma == 0 ? 1 : gamma;
  const double size = js::number(params.at(key("blockSize")));
  b.blockScale = std::isnan(size) ? 4 * ps : std::max(std::isfinite(size) ? size : 15, 4 * ps);
  b.density = clamped(params, key("density"), 1, 0, 1);
  b.maskThreshold = clamped(params, key("maskThreshold"), 0.06, 0.01, 0.99);
  b.streak = clamped(params, key("streak"), 4, 1, 24);
  b.scatter = clamped(params, key("scatter"), 0, 0, 2);
  b.refraction = clamped(params, key("refraction"), 0.92, 0, 1.5);
  b.glossiness = clamped(params, key("glossiness"), 0.87, 0, 1.5);
  b.rainbowSheen = clamped(params, key("rainbowSheen"), 0.54, 0, 1.5);
  b.sparkleSeed = 113 + tick * shimmer;
  b.sizeVar = clamped(params, key("sizeVar"), 1.2, 0, 1.5);
  b.directionSign = reading::is_text(params.at(key("direction")), "left") ? -1 : 1;
  b.subjectStyle = reading::is_text(params.at(key("subjectStyle")), "smooth") ? 0 : 1;
  b.baseBrightness = clamped(params, key("baseBrightness"), 0.75, 0.1, 1.5);
  b.subjectBoxSize = clamped(params, key("subjectBoxSize"), 1.16, 0.15, 1.5);
  b.dotBrightness = clamped(params, key("dotBrightness"), 1.5, 0, 1.5);
  b.hiGlass = clamped(params, key("hiGlass"), 0, 0, 1.5);
  b.midGlass = clamped(params, key("midGlass"), 0.8, 0, 1.5);
  b.loGlass = clamped(params, key("loGlass"), 0.2, 0, 1.5);
  b.emissiveGain = std::max(reading::number_or(params, key("emissiveGain"), 1), 0.0);
  b.blockScroll = scroll(0.6);
  b.needsEdge = 0;
  b.pixelScale = ps;
  b.voxelScroll = scroll(0.35);
  b.sliceScroll = scroll(0.4);
  b.sparkleHueScroll = scroll(0.85);
  b.shards = 3;
  return b;
}

}  // namespace qv::fx::glass_dispersion
