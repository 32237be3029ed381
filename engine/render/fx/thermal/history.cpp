/*
 * Decides, without touching a texture, which targets a thermal frame reads and writes. plan()
 * picks the ping-pong sides, then chains soften, feedback and glow, each starting from the field
 * key the step before it left. The caller runs the passes and then calls finish(), whose count and
 * time the next plan() needs for its motion gate and time step.
 */
#include "render/fx/thermal/history.h"

#include <cmath>
#include <limits>

namespace qv::fx::thermal {

void History::ensure(FramePlan& plan, std::vector<size_t>& make, size_t slot) {
  const Size s = plan.field.size;
  if (sizes_[slot] && sizes_[slot]->width == s.width && sizes_[slot]->height == s.height) return;
  sizes_[slot] = s;
  make.push_back(slot);
  history_reset_ = true;
  frame_count_ = 0;
}

FramePlan History::plan(const params::Params& params, const nlohmann::json& defaults, Size output, double t) {
  FramePlan p;
  p.field = field_size(params, output);
  for (size_t k = extract_a; k <= fine; ++k) ensure(p, p.make, k);
  extract_flag_ = !extract_flag_;
  p.extract = extract_flag_ ? extract_b : extract_a;
  p.previous = extract_flag_ ? extract_a : extract_b;
  const double dt = last_time_ ? t - *last_time_ : std::numeric_limits<double>::quiet_NaN();
  p.motion_gate = frame_count_ != 0 && std::isfinite(dt) && dt > 0;

  const std::vector<double> soften = blur_plan(soften_radius(params, defaults, p.field.k));
  p.soften = soften_legs(soften, p.extract);
  p.field_key = p.fine_key = p.extract;
  if (!soften.empty()) {
    p.fine_key = fine;
    // One blur step ends in `fine`; from two steps on the result is in field_a, while `fine` keeps
    // the first step.
    p.field_key = soften.size() >= 2 ? field_a : fine;
  }
  p.softened = p.field_key;

  if (feedback_inert(params)) {
    // The history targets are not written while the feedback is off, so their content goes stale
    // and the next run must start afresh.
    history_reset_ = true;
  } else {
    ensure(p, p.make, history_a);
    ensure(p, p.make, history_b);
    history_flag_ = !history_flag_;
    p.history = history_flag_ ? history_b : history_a;
    p.history_before = history_flag_ ? history_a : history_b;
    // Comes after both ensure() calls, since a target made there must force the reset rates in
    // this same frame.
    p.rates = thermal_rates(params, history_reset_, dt);
    history_reset_ = false;
    p.field_key = *p.history;
  }

  p.glow = read_glow(params, defaults, p.field.k);
  p.glow_key = p.field_key;
  if (p.glow.amount > 0) {
    const std::vector<double> plan = blur_plan(p.glow.radius);
    if (!plan.empty()) {
      // The reset flag was already cleared above, so new glow targets restart the feedback on the
      // next frame.
      ensure(p, p.make_for_glow, glow_a);
      ensure(p, p.make_for_glow, glow_b);
      p.glow_legs = glow_legs(plan, p.field_key);
      p.glow_key = glow_a;
    }
  }
  return p;
}

void History::finish(double t) {
  ++frame_count_;
  last_time_ = t;
}

}  // namespace qv::fx::thermal
