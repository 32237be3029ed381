/*
 * Turns frame times into whole ticks and lists the steps that bring the held tick up to date.
 * Marks for a reset or a trail clear wait until a plan takes them up, and a reset goes ahead of
 * the plain steps. Rewinds are judged against the time `finish` stored last.
 */
#include "render/fx/particle_brush/plan.h"

#include <algorithm>
#include <cmath>

#include "render/fx/particle_brush/params.h"

namespace qv::fx::particle_brush {

void Clock::start_over() {
  tick_ = 0;
  reset_pending_ = true;
  clear_pending_ = true;
  previous_.reset();
}

FramePlan Clock::start(double time_s, uint64_t count, Size trail) {
  FramePlan plan;
  if (previous_ && (time_s < *previous_ - 0.000001 || (time_s <= 0.000001 && *previous_ <= 0.000001))) start_over();
  if (!count_ || *count_ != count) {
    plan.new_particles = true;
    count_ = count;
    start_over();
  }
  if (!trail_ || *trail_ != trail) {
    plan.new_trails = true;
    trail_ = trail;
    clear_pending_ = true;
  }

  const double steps = std::max(0.0, std::floor(time_s / step_s + 0.000001));
  // Ticks past 2^53 are not reached by any clip; hold them there.
  const auto target = static_cast<uint64_t>(std::min(steps, 9007199254740992.0));
  const int64_t d = target >= tick_ ? static_cast<int64_t>(std::min<uint64_t>(target - tick_, INT64_MAX))
                                    : -static_cast<int64_t>(std::min<uint64_t>(tick_ - target, INT64_MAX));
  int64_t plain = d;
  // From tick 10, a target of 16 gives six plain steps; 17 gives a single reset at 17.
  if (d > most_steps) {
    tick_ = target;
    reset_pending_ = true;
    clear_pending_ = true;
    plain = 0;
  }
  // A repeat of a reset-only frame adds no plain step, so it resets again instead of drawing onto
  // the old trails.
  if (plain == 0 && (plan.new_trails || reset_only_ == tick_)) {
    reset_pending_ = true;
    clear_pending_ = true;
  }
  if (reset_pending_) {
    plan.steps.push_back({true, tick_});
    reset_pending_ = false;
  }
  for (int64_t i = 0; i < plain; ++i) plan.steps.push_back({false, ++tick_});
  if (plan.steps.size() == 1 && plan.steps[0].reset)
    reset_only_ = tick_;
  else
    reset_only_.reset();
  plan.clear_trails = clear_pending_;
  clear_pending_ = false;
  return plan;
}

}  // namespace qv::fx::particle_brush
