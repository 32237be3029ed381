/*
 * Rewrites a step's parameters in place for one frame, each stage reading what the stage before it
 * left in the same Params. The look-width projection divides by the "__pixelScale" that pixel
 * scaling recorded, so running it first would leave the render scale in the lengths. Pixel lengths
 * must be real JSON numbers to be changed, while the control values and the envelope's target go
 * through JavaScript number conversion, so numeric text works there.
 */
#include "render/graph/resolve/resolve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "render/js/js.h"
#include "render/shared/motion/motion.h"

namespace qv::resolve {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Common keys, at their positions in every effect's key list.
constexpr params::Key pixel_scale{"__pixelScale", 1};
constexpr params::Key look_frame_width{"lookFrameWidth", 2};
constexpr params::Key motion_loop{"motionLoop", 3};
constexpr params::Key motion_repeats{"motionRepeats", 5};
constexpr params::Key motion_points{"motionPoints", 33};
constexpr params::Key motion_amount_key{"motionAmountKey", 34};

// Names are listed once, so the hinted position is the first match.
std::optional<size_t> position(const params::Params& params, params::Key key) {
  return params.find(key.name, key.index);
}

const nlohmann::json* value(const params::Params& params, params::Key key) { return params.at(key); }

// The value at a position found by `position`.
const nlohmann::json* held(const params::Params& params, size_t i) {
  const auto& v = params.values()[i];
  return v ? &*v : nullptr;
}

// A value of JSON number type whose f64 form is finite.
std::optional<double> finite_json_number(const nlohmann::json* v) {
  if (!v || !v->is_number()) return std::nullopt;
  double x = v->get<double>();
  if (!std::isfinite(x)) return std::nullopt;
  return x;
}

// "motionRepeats" as the envelope reads it: ToNumber, except that null (also
// as the only element of an array) does not count as a number.
double repeats_number(const nlohmann::json* v) {
  while (v && v->is_array() && v->size() == 1) v = &(*v)[0];
  // Plain ToNumber turns null into 0, a finite number that would pass for a given repeat count.
  if (!v || v->is_null()) return nan;
  return js::number(v);
}

// "t" or "v" of an envelope point.
double point_number(const nlohmann::json& point, const char* member) {
  if (!point.is_object()) return nan;
  auto it = point.find(member);
  return it == point.end() ? nan : js::number(&*it);
}

}  // namespace

nlohmann::json stored_number(double v) {
  if (!std::isfinite(v)) return nullptr;
  // The range tests come before the casts because converting an out-of-range double to an integer
  // is undefined. Whole values outside both ranges, such as 2e20, fall through to the double.
  if (v == std::floor(v) && std::fabs(v) < 1e21) {
    if (v >= 0 && v < 18446744073709551616.0) return static_cast<uint64_t>(v);
    if (v < 0 && v >= -9223372036854775808.0) return static_cast<int64_t>(v);
  }
  return v;
}

const nlohmann::json* get(const params::Params& params, std::string_view name) { return params.at({name, 0}); }

void scale_pixel_keys(params::Params& params, KeySpan keys, double scale) {
  for (std::string_view key : keys) {
    auto i = position(params, {key, 0});
    if (!i) continue;
    auto x = finite_json_number(held(params, *i));
    if (x) params.set(*i, stored_number(*x * scale));
  }
  if (auto i = position(params, pixel_scale)) params.set(*i, stored_number(scale));
}

void apply_motion_envelope(params::Params& params, bool use_doc_loop, double time_s, double doc_loop_s) {
  const nlohmann::json* points = value(params, motion_points);
  const nlohmann::json* amount_key = value(params, motion_amount_key);
  // An empty array must stop here: the search below indexes the points and computes count - 1,
  // which would wrap around.
  if (!points || !points->is_array() || !amount_key || !amount_key->is_string() || points->empty()) return;

  double loop = js::number(value(params, motion_loop));
  // The negated test also catches NaN.
  if (!(loop > 0)) loop = 5;

  motion::LoopClock clock = motion::loop_clock(params, use_doc_loop, time_s, doc_loop_s);

  double runs = 1;
  // Without a finite repeat count the envelope runs the nearest whole number of times, at least
  // once: a clock loop of 10 with a motionLoop of 5 gives 2 runs.
  if (!std::isfinite(repeats_number(value(params, motion_repeats))))
    runs = std::max(1.0, std::floor(clock.loop / loop + 0.5));

  double x = runs * clock.progress;
  // For a tiny negative x the fraction can round up to 1; fmod then yields 0 instead of the full
  // loop.
  double tau = std::fmod((x - std::floor(x)) * loop, loop);
  tau = std::fmod(tau + loop, loop);

  // The first point after tau, and the one before it (the envelope wraps).
  size_t count = points->size();
  size_t next = 0;
  while (next < count && !(point_number((*points)[next], "t") > tau)) ++next;
  // With points at t 0 and 2.5, tau 1.25 lies between points 0 and 1, while tau 3.75 finds no
  // later point and runs from point 1 back to point 0.
  if (next == count) next = 0;
  size_t prev = next == 0 ? count - 1 : next - 1;

  const nlohmann::json& a = (*points)[prev];
  const nlohmann::json& b = (*points)[next];
  double span = point_number(b, "t") - point_number(a, "t");
  // Across the wrap, from t 2.5 to t 0 in a loop of 5, the span is -2.5 + 5 = 2.5. A single point
  // is its own neighbour: its span becomes the whole loop and its amount stays constant.
  if (span <= 0) span += loop;
  double d = tau - point_number(a, "t");
  if (d < 0) d += loop;
  double w = span > 0 ? (1 - std::cos(d / span * std::numbers::pi)) * 0.5 : 0;
  double amount = point_number(a, "v") + (point_number(b, "v") - point_number(a, "v")) * w;

  std::string_view target = amount_key->get_ref<const std::string&>();
  auto i = position(params, {target, 0});
  if (!i) return;
  double current = js::number(held(params, *i));
  // Numeric text is converted, so a target of "10" ends up stored as a number.
  if (std::isfinite(current)) params.set(*i, stored_number(current * amount));
}

void project_look_params(params::Params& params, KeySpan keys, double frame_width_px) {
  double look_width = js::number(value(params, look_frame_width));
  if (!std::isfinite(look_width) || !(look_width > 0)) return;
  double ratio = std::max(frame_width_px, 1.0) / look_width;

  // JavaScript's `scale || 1`.
  const nlohmann::json* old_scale = value(params, pixel_scale);
  // An empty text or 0 would otherwise put a zero under the division below.
  double old = js::truthy(old_scale) ? js::number(old_scale) : 1;

  // Results are gathered before anything is written, so a key listed twice is projected once from
  // its original value, whereas scale_pixel_keys would scale it twice.
  std::vector<std::pair<size_t, double>> projected;
  for (std::string_view key : keys) {
    auto i = position(params, {key, 0});
    if (!i) continue;
    auto x = finite_json_number(held(params, *i));
    if (x) projected.emplace_back(*i, *x * ratio / old);
  }
  if (auto i = position(params, pixel_scale)) params.set(*i, stored_number(ratio));
  for (auto [i, v] : projected) params.set(i, stored_number(v));
}

void resolve_params(params::Params& params, KeySpan pixel_keys, double render_scale, double time_s,
                    double doc_loop_s, uint32_t output_width_px) {
  // At scale 1 a "__pixelScale" already in the values is left alone, and the projection divides by
  // it.
  if (render_scale != 1) scale_pixel_keys(params, pixel_keys, render_scale);
  apply_motion_envelope(params, true, time_s, doc_loop_s);
  project_look_params(params, pixel_keys, static_cast<double>(output_width_px));
}

}  // namespace qv::resolve
