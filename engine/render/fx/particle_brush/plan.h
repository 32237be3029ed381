// The particle brush's simulation clock without its GPU resources: the last
// time drawn, the tick, the reset and trail-clear marks, and the list of
// steps one frame takes. The node and its CPU twin both follow it.
//
// One frame: `start(time, count, trail size)` decides what is made anew and
// which steps run; the caller makes what it is told, records the steps, then
// calls `finish(time)`. A frame that failed before `finish` keeps the marks
// already changed (the previous time stays as it was).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "render/gpu/gpu.h"

namespace qv::fx::particle_brush {

// Most steps a frame takes; a longer gap jumps with a reset.
inline constexpr int64_t most_steps = 6;

struct Step {
  bool reset = false;
  uint64_t tick = 0;
};

struct FramePlan {
  bool new_particles = false;  // make the particle buffer and work target for the count
  bool new_trails = false;     // make both trails at the source size
  bool clear_trails = false;   // both trails start empty
  std::vector<Step> steps;     // at most 7 entries
};

class Clock {
 public:
  // `time_s` is the sanitised frame time (finite). `count` is the resolved
  // particle count and `trail` the source size.
  FramePlan start(double time_s, uint64_t count, Size trail);
  // The frame was recorded.
  void finish(double time_s) { previous_ = time_s; }
  // Start over at the next frame: seed every particle and clear the trails.
  void start_over();

  uint64_t tick() const { return tick_; }

 private:
  std::optional<double> previous_;
  std::optional<uint64_t> reset_only_;
  std::optional<uint64_t> count_;
  std::optional<Size> trail_;
  uint64_t tick_ = 0;
  bool reset_pending_ = true;
  bool clear_pending_ = true;
};

}  // namespace qv::fx::particle_brush
