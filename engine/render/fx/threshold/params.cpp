/*
 * Turns a step's loosely typed values into the numeric block that the threshold shader reads.
 * threshold_params fills the lanes, most of them through the shared readers, and takes the drift
 * and wave lanes from the two functions above it. wave_travel asks threshold_drift first, so the
 * clock and the speed keys are read only while the rolling light is on.
 */
#include "render/fx/threshold/params.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "render/js/js.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/grey_or.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::threshold {

namespace {

// A JSON null counts as absent here, so a null drift falls through to the older keys. Code that
// calls params.at directly, as levels does, coerces the null to 0 instead.
const nlohmann::json* given(const params::Get& params, params::Key k) {
  const nlohmann::json* v = params.at(k);
  return v && !v->is_null() ? v : nullptr;
}

using reading::number_or;

using reading::unit_or;

using reading::flag;

using reading::linear_or_grey;

using reading::finite_or;

}  // namespace

double threshold_drift(const params::Get& params) {
  double amount = 0;
  if (const nlohmann::json* drift = given(params, key("drift"))) {
    // A non-null drift settles the amount even when unreadable: it gives 0 and "animate" is not
    // consulted.
    amount = finite_or(js::number(drift), 0);
  } else if (js::truthy(params.at(key("animate")))) {
    const nlohmann::json* anim = given(params, key("animAmount"));
    amount = anim ? js::number(anim) : 0.5;
    // The amount must be finite before the clamp below, because std::clamp passes NaN through.
    if (!std::isfinite(amount)) amount = 0.5;
  }
  return std::clamp(amount, 0.0, 1.5);
}

double wave_travel(const params::Get& params, bool doc_loop_on, double time_s, double doc_loop_s) {
  if (!(threshold_drift(params) > 0)) return 0;
  const motion::LoopClock clock = motion::loop_clock(params, doc_loop_on, time_s, doc_loop_s);
  const nlohmann::json* speed = given(params, key("driftSpeed"));
  if (!speed) speed = given(params, key("animSpeed"));
  const double s = speed ? js::number(speed) : 1;
  const double rate = std::isfinite(s) ? std::max(s, 0.05) / 5 : 0.2;
  // Whole cycles let the wave end a loop in the phase it began with. Speed 1 on a 2 s loop gives
  // 0.4, which rounds to 0 and is raised to 1, so a short loop still moves.
  const double cycles = std::max(1.0, std::floor(rate * clock.loop + 0.5));
  return cycles * clock.progress;
}

blocks::ThresholdParams threshold_params(const params::Get& params, bool doc_loop_on, double time_s,
                                         double doc_loop_s, Size source, double needs_edge) {
  const double levels = js::number(params.at(key("levels")));
  const double opacity = unit_or(params, key("backgroundOpacity"), 1);

  blocks::ThresholdParams p;
  p.fg = linear_or_grey(params, key("foreground"), 0, 1);
  p.bg = linear_or_grey(params, key("background"), 1, opacity);
  p.resolution = {static_cast<double>(source.width), static_cast<double>(source.height)};
  p.pixelScale = finite_or(motion::pixel_scale_of(params), 0);
  p.brightness = number_or(params, key("brightness"), 0);
  p.contrast = number_or(params, key("contrast"), 0);
  p.gamma = number_or(params, key("gamma"), 1);
  p.threshold = unit_or(params, key("threshold"), 0.5);
  p.levels = std::isfinite(levels) ? std::max(1.0, std::floor(levels + 0.5)) : 2;
  p.dither = flag(params, key("dither"));
  p.invert = flag(params, key("invert"));
  p.colorMode = reading::colour_mode(params.at(key("colorMode")));
  p.drift = finite_or(threshold_drift(params), 0);
  p.waveTravel = finite_or(wave_travel(params, doc_loop_on, time_s, doc_loop_s), 0);
  p.sourceInk = unit_or(params, key("sourceInk"), 0);
  p.emissiveGain = std::max(number_or(params, key("emissiveGain"), 1), 0.0);
  p.needsEdge = needs_edge;
  return p;
}

}  // namespace qv::fx::threshold
