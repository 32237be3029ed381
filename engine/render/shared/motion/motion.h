// The loop clock every moving effect shares: all animation is a function of
// the progress through one repeat of the step's loop, so it closes at the
// loop seam.
//
// Keys read from the step (JavaScript number coercion, `js::number`):
// "motionLoop" and "loopDuration" (seconds), "motionRepeats", "motionPhase"
// (share of the loop), "motionSeed". Pure functions; any thread.
#pragma once

#include <array>

#include "render/params/params.h"

namespace qv::motion {

struct LoopClock {
  double local = 0;     // seconds into the current repeat, in [0, period)
  double period = 0;    // loop / repeats
  double loop = 0;      // loop length in seconds, always positive
  double repeats = 1;   // whole number 1 to 8
  double progress = 0;  // local / period, in [0, 1)
  double seed = 0;      // "motionSeed", 0 when not finite
};

// Loop length: the document's loop seconds when `doc_loop_on` and they are
// positive and finite, else "motionLoop", else "loopDuration" (each when
// positive and finite), else 5. A non-finite time counts as 0.
LoopClock loop_clock(const params::Get& params, bool doc_loop_on, double time_s, double doc_loop_s);

// Four values in [-1, 1] that wander smoothly over the loop and return to
// their start at the seam. `rate` is the caller's speed (at most 0 or NaN
// holds still), `site` a fixed whole number per call site.
std::array<double, 4> loop_wander(const LoopClock& clock, double rate, double site);

// The same with the first three noises read from `starts` (loop_wander's
// are 0, 3.7 and 8.9) instead.
std::array<double, 4> loop_wander_from(const LoopClock& clock, double rate, double site,
                                       const std::array<double, 3>& starts);

}  // namespace qv::motion
