// ExactFloatScope: holds the CPU's floating-point control in the IEEE
// default state (round to nearest, subnormals kept and read) for its
// lifetime, and restores what the host had set when it ends.
//
// Hosts may run plug-in threads with flush-to-zero or denormals-are-zero
// set; bit-exact analysis must not inherit them. Per thread; nestable. A
// no-op on CPUs it does not know.
#pragma once

#include <cstdint>

namespace qvsound::jsmath {

class ExactFloatScope {
 public:
  ExactFloatScope();
  ~ExactFloatScope();
  ExactFloatScope(const ExactFloatScope&) = delete;
  ExactFloatScope& operator=(const ExactFloatScope&) = delete;

  // The control word in force before the scope began.
  std::uint64_t saved() const { return saved_; }

 private:
  std::uint64_t saved_ = 0;
};

// True when the calling thread flushes or zeroes subnormals (FTZ or DAZ on
// x86, FZ on Arm) or does not round to nearest.
bool float_env_altered();

}  // namespace qvsound::jsmath
