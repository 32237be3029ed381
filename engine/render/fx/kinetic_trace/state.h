// The kinetic trace's step state: the small CPU record that decides, frame
// by frame, whether the effect steps, redoes its last step, only displays or
// starts over, and answers the engine's state questions. Pure; the node
// records the GPU copies the decisions call for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qv::fx::kinetic_trace {

// The seven values a snapshot keeps.
struct StepValues {
  std::optional<double> previous_time;  // of the last step
  std::optional<double> last_delta;     // between the last two steps
  double origin = 0;                    // the first step since the reset
  double frame_count = 0;               // steps since the reset or a kept backward jump
  uint32_t steps = 0;                   // steps since the full reset
  bool fresh = true;                    // no step since the full reset
  int parity = 0;                       // which history holds the memory
  friend bool operator==(const StepValues&, const StepValues&) = default;
};

enum class Action { display, step, redo };

// What one frame does after the prep pass.
struct Plan {
  Action action = Action::display;
  bool save = false;  // snapshot and GPU backup before the step
};

struct StepState {
  StepValues values;
  std::optional<StepValues> snapshot;
  bool cleared = false;  // the last full reset came from the reset token alone
  std::optional<std::string> fingerprint;

  // The reset values; parity and the fingerprint stay.
  void reset();
  // Steps 2 and 3 of a frame: the fingerprint, then the clock.
  void enter(const std::string& fingerprint_now, double t, bool keep_memory);
  // Step 5: display only, step (saving first when `save`), or redo.
  Plan decide(double t, bool advance) const;
  // After a redo's restore: the snapshot's values; then whether to step.
  bool restore_and_step(double t);
  // Whether the coming step is a first frame, and its delta.
  bool first() const { return !values.previous_time; }
  double delta(double t) const;
  // After a step at `t`: parity, counts, times.
  void after_step(double t);

  bool cold(bool frames) const;
  bool cold_at(bool frames, const std::string& fingerprint_then, bool keep_memory, bool repeat, double t) const;
  static bool starts_over(double t, double previous, bool keep_memory);
};

// A time made finite and non-negative.
double finite_time(double t);

}  // namespace qv::fx::kinetic_trace
