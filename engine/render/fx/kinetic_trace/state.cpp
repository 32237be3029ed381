/*
 * Decides from the clock and a fingerprint whether a frame steps, redoes its last step or only
 * displays, and whether the old record survives. A frame passes through enter, which may reset,
 * and then decide; a redo goes on through restore_and_step, and a finished step is booked by
 * after_step. cold_at works out what enter would do at another time without changing the record,
 * so the two must keep the same thresholds.
 */
#include "render/fx/kinetic_trace/state.h"

#include <algorithm>
#include <cmath>

#include "render/fx/kinetic_trace/params.h"

namespace qv::fx::kinetic_trace {

namespace {

// The first step after a reset leaves last_delta empty, so no gap counts as a jump until a second
// step. With a delta of 1/30 the limit is 0.5 s, with 0.4 it is 1 s.
bool jumped(const StepValues& v, double t) {
  return v.last_delta && t - *v.previous_time > std::max(2.5 * *v.last_delta, 0.5);
}

}  // namespace

double finite_time(double t) { return std::isfinite(t) ? std::max(t, 0.0) : 0.0; }

void StepState::reset() {
  const int parity = values.parity;
  values = StepValues{};
  values.parity = parity;
  snapshot.reset();
  cleared = false;
}

void StepState::enter(const std::string& now, double t, bool keep_memory) {
  if (fingerprint && *fingerprint != now) {
    const bool token_only = cleared_only(*fingerprint, now);
    reset();
    // Set after reset(), which lowers the flag.
    cleared = token_only;
  }
  fingerprint = now;
  if (!values.previous_time) return;
  // A step back of up to 0.02 s keeps the record; decide then sees a negative difference and only
  // displays.
  if (t < *values.previous_time - 0.02) {
    values.previous_time.reset();
    if (keep_memory) {
      values.origin = 0;
      values.frame_count = 0;
      snapshot.reset();
    } else {
      reset();
    }
  } else if (jumped(values, t)) {
    reset();
  }
}

Plan StepState::decide(double t, bool advance) const {
  if (!advance) return {Action::display, false};
  const double d = values.previous_time ? t - *values.previous_time : 1.0 / 30;
  // A repeated time without a snapshot falls through to display.
  if (d == 0 && snapshot) return {Action::redo, false};
  if (d > 0) return {Action::step, true};
  return {Action::display, false};
}

bool StepState::restore_and_step(double t) {
  // Needs a snapshot, which decide checks before it answers redo.
  values = *snapshot;
  return !values.previous_time || t - *values.previous_time > 0;
}

double StepState::delta(double t) const {
  if (!values.previous_time) return 1.0 / 30;
  const double d = t - *values.previous_time;
  return d > 0 ? d : 1.0 / 30;
}

void StepState::after_step(double t) {
  // Read before previous_time is overwritten, because first() tests that field.
  const bool was_first = first();
  if (!was_first) values.last_delta = t - *values.previous_time;
  values.parity = 1 - values.parity;
  values.steps += 1;
  values.fresh = false;
  values.previous_time = t;
  values.frame_count += 1;
}

bool StepState::cold(bool frames) const { return frames && !cleared && values.steps < 2; }

bool StepState::cold_at(bool frames, const std::string& then, bool keep_memory, bool repeat, double time) const {
  if (!frames) return true;
  const double t = finite_time(time);
  if (fingerprint && *fingerprint != then) return !cleared_only(*fingerprint, then);
  if (repeat) return values.steps < 2 && !cleared;
  if (values.previous_time) {
    if (t < *values.previous_time - 0.02) return keep_memory ? values.steps == 0 && !cleared : true;
    const bool j = jumped(values, t);
    if (j || cleared) return j;
    // An equal time redoes the last step instead of adding one, so a single step still counts as
    // cold.
    return t - *values.previous_time == 0 ? values.steps < 2 : values.steps == 0;
  }
  return values.steps == 0 && !cleared;
}

bool StepState::starts_over(double t, double previous, bool keep_memory) {
  return t < previous - 0.02 && !keep_memory;
}

}  // namespace qv::fx::kinetic_trace
