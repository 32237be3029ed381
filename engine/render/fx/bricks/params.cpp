#include "render/fx/bricks/params.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/js/js.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/reading.h"

namespace qv::fx::bricks {

namespace {

using reading::number_or;

constexpr double pi = std::numbers::pi;

// The highlight angle in degrees; with drift it orbits whole turns per loop.
double highlight_degrees(const params::Get& params, double drift, const motion::LoopClock& clock) {
  const double given = number_or(params, key("highlightAngle"), 315);
  if (drift <= 0.001) return given;
  const double theta = given * pi / 180;
  const double speed = js::number(params.at(key("driftSpeed")));
  const double rate = std::isfinite(speed) ? std::max(0.05, speed) / 5 : 0.2;
  const double cycles = std::max(1.0, std::floor(rate * clock.loop + 0.5));
  const double phi = 2 * pi * clock.progress * cycles + theta;
  const double vx = std::cos(phi) * drift + std::cos(theta) * (1 - drift);
  const double vy = std::sin(phi) * drift + std::sin(theta) * (1 - drift);
  const double angle = std::hypot(vx, vy) < 0.001 ? theta + pi : std::atan2(vy, vx);
  return angle * 180 / pi;
}

}  // namespace

double shape_code(const nlohmann::json* value) {
  constexpr std::array<std::string_view, 5> names{"square", "cross", "diamond", "star", "screw"};
  for (size_t i = 0; i < names.size(); ++i)
    if (reading::is_text(value, names[i])) return static_cast<double>(i + 1);
  return 0;
}

blocks::BricksParams pack_params(const params::Get& params, Size output, Size source, bool doc_loop_on, double time_s,
                                 double doc_loop_s) {
  const double s = motion::pixel_scale_of(params);
  const double t = std::isfinite(time_s) ? time_s : 0;
  const motion::LoopClock clock = motion::loop_clock(params, doc_loop_on, t, doc_loop_s);
  const double given = number_or(params, key("blockSize"), 16);
  const double block = std::max(10 * s, given == 0 ? 16 * s : given);
  const double drift = reading::clamped_or(params, key("drift"), 0, 1.5, 0);
  const bool same = source == output;

  blocks::BricksParams p;
  p.brick = {block, number_or(params, key("studSize"), 0.55), number_or(params, key("bevelWidth"), 1.5),
             number_or(params, key("brickDepth"), 0.45)};
  p.light = {highlight_degrees(params, drift, clock), reading::is_text(params.at(key("colorMode")), "legoClassic") ? 1.0 : 0.0,
             shape_code(params.at(key("studShape"))), drift};
  p.size = {static_cast<double>(output.width), static_cast<double>(output.height), clock.progress, 0};
  p.hdr = {std::max(0.0, number_or(params, key("emissiveGain"), 1)), 2, 0, 0};
  p.src = {static_cast<double>(source.width), static_cast<double>(source.height), same ? block : block / s, s};
  return p;
}

}  // namespace qv::fx::bricks
