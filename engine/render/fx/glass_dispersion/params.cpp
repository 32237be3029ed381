/*
 * Packs the glass effect's loosely typed values into one uniform block, in f64. Ordinary settings
 * pass through a reader that supplies a fallback, most of them with a range as well. The moving
 * fields share two inputs, the loop clock and the clamped shimmer speed, so that one setting slows
 * or stops all of them together.
 */
#include "render/fx/glass_dispersion/params.h"

#include <algorithm>
#include <cmath>

#include "render/js/js.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/grey_or.h"
#include "render/shared/reading/reading.h"
#include "render/shared/signal/signal.h"

namespace qv::fx::glass_dispersion {

blocks::GlassParams pack_params(const params::Get& params, Size output, const motion::LoopClock& clock) {
  const double ps = motion::pixel_scale_of(params);
  const double shimmer = reading::clamped_or(params, key("shimmerSpeed"), 0, 1.5, 0.34);
  const double loop = clock.loop, phase = clock.progress;
  // The rate becomes a whole number of cycles per loop before the phase scales it, so the pattern
  // meets itself at the seam. With shimmer 0.34 and a 5 s loop, 0.6 gives 1.02, hence one cycle.
  const auto scroll = [&](double rate) { return signal::whole_cycles(rate * shimmer, loop, 0) * phase; };
  const double tick = signal::loop_tick(3.5, loop, phase);

  blocks::GlassParams b;
  b.bg = reading::linear_or_grey(params, key("background"), 0,
                                 reading::clamped_or(params, key("backgroundOpacity"), 0, 1, 1));
  b.resolution = {static_cast<double>(output.width), static_cast<double>(output.height)};
  b.brightness = reading::number_or(params, key("brightness"), 0);
  b.contrast = reading::number_or(params, key("contrast"), 0);
  b.gamma = reading::gamma_or(params, key("gamma"));
  const double size = js::number(params.at(key("blockSize")));
  // The floor applies after the fallback, so even the fallback 15 gives way once the pixel scale
  // passes 3.75: at 4 the block is 16.
  b.blockScale = std::max(std::isfinite(size) ? size : 15, 4 * ps);
  b.density = reading::clamped_or(params, key("density"), 0, 1, 1);
  b.maskThreshold = reading::clamped_or(params, key("maskThreshold"), 0.01, 0.99, 0.06);
  b.streak = reading::clamped_or(params, key("streak"), 1, 24, 4);
  b.scatter = reading::clamped_or(params, key("scatter"), 0, 2, 0);
  b.refraction = reading::clamped_or(params, key("refraction"), 0, 1.5, 0.92);
  b.glossiness = reading::clamped_or(params, key("glossiness"), 0, 1.5, 0.87);
  b.rainbowSheen = reading::clamped_or(params, key("rainbowSheen"), 0, 1.5, 0.54);
  // The tick is whole but shimmer scales it, so the seed moves in steps of shimmer and rests at
  // 113 when shimmer is 0.
  b.sparkleSeed = 113 + tick * shimmer;
  b.sizeVar = reading::clamped_or(params, key("sizeVar"), 0, 1.5, 1.2);
  b.directionSign = reading::is_text(params.at(key("direction")), "left") ? -1 : 1;
  b.subjectStyle = reading::is_text(params.at(key("subjectStyle")), "smooth") ? 0 : 1;
  b.baseBrightness = reading::clamped_or(params, key("baseBrightness"), 0.1, 1.5, 0.75);
  b.subjectBoxSize = reading::clamped_or(params, key("subjectBoxSize"), 0.15, 1.5, 1.16);
  b.dotBrightness = reading::clamped_or(params, key("dotBrightness"), 0, 1.5, 1.5);
  b.hiGlass = reading::clamped_or(params, key("hiGlass"), 0, 1.5, 0);
  b.midGlass = reading::clamped_or(params, key("midGlass"), 0, 1.5, 0.8);
  b.loGlass = reading::clamped_or(params, key("loGlass"), 0, 1.5, 0.2);
  // Only the lower end is bounded; large gains go through as given.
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
