#include "render/fx/halftone/params.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "render/js/js.h"
#include "render/shared/motion/motion.h"
#include "render/shared/motion/packing.h"
#include "render/shared/reading/grey_or.h"

namespace qv::fx::halftone {

namespace {

double number(const params::Get& params, params::Key k) { return js::number(params.at(k)); }

double number_or(const params::Get& params, params::Key k, double fallback) {
  const double v = number(params, k);
  return std::isfinite(v) ? v : fallback;
}

double unit_or(const params::Get& params, params::Key k, double fallback) {
  const double v = number(params, k);
  return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : fallback;
}

double at_least_or(const params::Get& params, params::Key k, double floor, double fallback) {
  const double v = number(params, k);
  return std::isfinite(v) ? std::max(v, floor) : fallback;
}

double text_code(const params::Get& params, params::Key k, std::initializer_list<std::string_view> names) {
  const nlohmann::json* v = params.at(k);
  if (!v || !v->is_string()) return 0;
  const auto& s = v->get_ref<const std::string&>();
  double code = 0;
  for (std::string_view n : names) {
    if (s == n) return code;
    ++code;
  }
  return 0;
}

using reading::linear_or_grey;

constexpr double pi = std::numbers::pi;

}  // namespace

blocks::HalftoneParams pack_params(const params::Get& params, Size output, bool doc_loop_on, double time_s,
                                   double doc_loop_s) {
  const double ps = motion::pixel_scale_of(params);
  const double spacing = std::max(number_or(params, key("spacing"), 8), 4 * ps);
  const double t = std::isfinite(time_s) ? time_s : 0;
  const motion::LoopClock clock = motion::loop_clock(params, doc_loop_on, t, doc_loop_s);

  double angle = number_or(params, key("angle"), 45);
  double dot_scale = number_or(params, key("dotScale"), 1);
  double dx = 0, dy = 0;
  if (js::truthy(params.at(key("animate")))) {
    const double rate = at_least_or(params, key("animSpeed"), 0.05, 1);
    const double v = number(params, key("animAmount"));
    const double amount = std::isfinite(v) ? std::clamp(v, 0.0, 1.5) : 0.5;
    const auto w = motion::loop_wander(clock, rate, 11);
    const double slide = rate * clock.loop * 0.5 * (1 - std::cos(2 * pi * clock.progress));
    dot_scale = std::clamp(dot_scale * (1 + amount * (0.03 * w[3] + 0.06 * w[1])), 0.2, 2.0);
    angle = angle + amount * (2 * w[3] + 5 * w[0]);
    dx = amount * spacing * (0.42 * slide + 0.35 * w[2]);
    dy = amount * spacing * (0.3 * w[0] + 0.26 * slide);
  }

  const double wobble = at_least_or(params, key("wobble"), 0, 0);
  const double wobble_speed = number_or(params, key("wobbleSpeed"), 1);
  blocks::V4 gain{0, 0, 1, ps};
  if (wobble > 0.001) {
    const double speed = number(params, key("wobbleSpeed"));
    const double c = std::isfinite(speed) ? std::max(0.0, 0.3 * std::max(speed, 0.1)) : 0.3;
    gain = {std::min(wobble / 50, 1.0), clock.progress, c > 0.0001 ? std::max(1.0, std::floor(c * clock.loop + 0.5)) : 0,
            ps};
  }

  const double opacity = unit_or(params, key("backgroundOpacity"), 1);
  blocks::HalftoneParams p;
  p.fg = linear_or_grey(params, key("foreground"), 0, 1);
  p.bg = linear_or_grey(params, key("background"), 1, opacity);
  p.resolution = {static_cast<double>(output.width), static_cast<double>(output.height)};
  p.offset = {std::fmod(spacing + std::fmod(dx, spacing), spacing), std::fmod(spacing + std::fmod(dy, spacing), spacing)};
  p.scatter = {at_least_or(params, key("scatterX"), 0, 0), at_least_or(params, key("scatterY"), 0, 0)};
  p.wind = {number_or(params, key("windAngle"), 0) * pi / 180, at_least_or(params, key("windForce"), 0, 0)};
  p.wobble = {wobble, wobble_speed};
  p.spacing = spacing;
  p.angle = angle * pi / 180;
  p.dotScale = dot_scale;
  p.sizeVariation = unit_or(params, key("sizeVariation"), 1);
  p.sizeMode = text_code(params, key("sizeTone"), {"classic", "highlights", "shadows", "midtones"});
  p.invert = js::truthy(params.at(key("invert"))) ? 1 : 0;
  p.brightness = number_or(params, key("brightness"), 0);
  p.contrast = number_or(params, key("contrast"), 0);
  p.gamma = number_or(params, key("gamma"), 1);
  p.colorMode = text_code(params, key("colorMode"), {"mono", "multi", "original"});
  p.dotLight = unit_or(params, key("dotLight"), 0);
  p.edgeGlow = unit_or(params, key("edgeGlow"), 0);
  p.emissiveGain = at_least_or(params, key("emissiveGain"), 0, 1);
  p.inkGlow = at_least_or(params, key("inkGlow"), 0, 0);
  p.time = t;
  p.needsEdge = 0;
  p.gain = gain;
  return p;
}

Drawing choose_drawing(const params::Get& params, double move_count) {
  const nlohmann::json* press = params.at(key("pressScreen"));
  if (press && press->is_boolean() && press->get<bool>()) return Drawing::press;
  if (motion::has_displacement(params) || move_count > 0 || motion::read_field_motion(params).scatter > 0.001)
    return Drawing::forward;
  return Drawing::resting;
}

uint64_t CellGrid::total() const {
  if (!(columns > 0 && rows > 0)) return 0;
  return static_cast<uint64_t>(columns) * static_cast<uint64_t>(rows);
}

CellGrid cell_grid(const blocks::HalftoneParams& p) {
  const double s = p.spacing, w = p.resolution.x, h = p.resolution.y;
  const double cx = w / 2, cy = h / 2;
  const double c = std::cos(p.angle), sn = std::sin(p.angle);
  const double corners[4][2] = {{-s, -s}, {w + s, -s}, {-s, h + s}, {w + s, h + s}};
  double umin = INFINITY, vmin = INFINITY, umax = -INFINITY, vmax = -INFINITY;
  for (const auto& k : corners) {
    const double x = k[0] - cx, y = k[1] - cy;
    const double u = x * c + y * sn + cx, v = -x * sn + y * c + cy;
    umin = std::min(umin, u), umax = std::max(umax, u);
    vmin = std::min(vmin, v), vmax = std::max(vmax, v);
  }
  const double ox = -w + p.offset.x, oy = -h + p.offset.y;
  CellGrid g;
  g.first_column = std::floor((umin - ox) / s) - 1;
  g.first_row = std::floor((vmin - oy) / s) - 1;
  g.columns = std::ceil((umax - ox) / s) - g.first_column + 2;
  g.rows = std::ceil((vmax - oy) / s) - g.first_row + 2;
  return g;
}

}  // namespace qv::fx::halftone
