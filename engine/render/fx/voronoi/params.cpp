/*
 * Turns one step's named values into the block of numbers the voronoi shader reads for a frame.
 * The packing first settles the pixel scale and the swim amount, since size floors depend on the
 * one and the phase on the other, then fills the lanes one by one. Nothing is kept between calls,
 * so the same inputs give the same block.
 */
#include "render/fx/voronoi/params.h"

#include <algorithm>
#include <cmath>

#include "render/js/js.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::voronoi {

namespace {

using reading::clamped_or;
using reading::number_or;

// A JSON null counts as absent here. The number readers would take it as 0, which would stop the
// fallback to the older names.
bool given(const nlohmann::json* v) { return v && !v->is_null(); }

}  // namespace

// A present "drift" wins even when it is 0 or unreadable, so "animate" matters only without it.
// With "animate" true, an amount of 3 clamps to 1.5 and a missing one gives 0.5.
double drift_of(const params::Get& params) {
  if (const nlohmann::json* d = params.at(key("drift")); given(d)) return std::clamp(number_or(d, 0), 0.0, 1.5);
  if (!js::truthy(params.at(key("animate")))) return 0;
  const nlohmann::json* amount = params.at(key("animAmount"));
  return given(amount) ? std::clamp(number_or(amount, 0.5), 0.0, 1.5) : 0.5;
}

// The older name is tried only when "driftSpeed" is absent. A present but unreadable "driftSpeed"
// gives 1, not the value of "animSpeed".
double drift_speed_of(const params::Get& params) {
  const nlohmann::json* speed = params.at(key("driftSpeed"));
  if (!given(speed)) speed = params.at(key("animSpeed"));
  const double v = given(speed) ? js::number(speed) : 1;
  return std::isfinite(v) ? std::max(v, 0.05) : 1;
}

blocks::VoronoiParams pack_params(const params::Get& params, Size output, bool doc_loop_on, double time_s,
                                  double doc_loop_s) {
  const double s = motion::pixel_scale_of(params);
  const double drift = drift_of(params);
  const std::array<double, 3> fg = reading::colour_or(params.at(key("foreground")), "#ffffff");
  const std::array<double, 3> bg = reading::colour_or(params.at(key("background")), "#000000");
  const nlohmann::json* mode = params.at(key("colorMode"));

  blocks::VoronoiParams p;
  p.fg = {fg[0], fg[1], fg[2], 1};
  p.bg = {bg[0], bg[1], bg[2], clamped_or(params, key("backgroundOpacity"), 0, 1, 1)};
  p.resolution = {static_cast<double>(output.width), static_cast<double>(output.height)};
  p.pixelScale = s;
  // Only the floor grows with the pixel scale, not the value: at scale 2 a size of 5 becomes 24,
  // while 40 stays 40.
  p.cellSize = std::max(12 * s, number_or(params, key("cellSize"), 30));
  p.edgeWidth = std::max(0.1 * s, number_or(params, key("edgeWidth"), 1.1));
  p.randomize = number_or(params, key("randomize"), 0.8);
  p.drift = drift;
  p.driftPhase = 0;
  // A still pattern keeps phase 0, so its block does not change with time.
  if (drift > 0) {
    // A NaN or infinite time would otherwise reach the loop clock and the phase.
    const double t = std::isfinite(time_s) ? time_s : 0;
    p.driftPhase = motion::loop_clock(params, doc_loop_on, t, doc_loop_s).progress;
  }
  p.driftSpeed = drift_speed_of(params);
  p.brightness = number_or(params, key("brightness"), 0);
  p.contrast = number_or(params, key("contrast"), 0);
  p.gamma = number_or(params, key("gamma"), 1);
  p.colorMode = reading::colour_mode(mode);
  p.seamStrength = clamped_or(params, key("seamStrength"), 0, 1, 0.35);
  p.emissiveGain = std::max(number_or(params, key("emissiveGain"), 1), 0.0);
  p.needsEdge = 0;
  return p;
}

}  // namespace qv::fx::voronoi
