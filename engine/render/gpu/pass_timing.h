// Benchmarks: every pass submitted and waited for on its own, its time and
// the process's CPU time over it (every thread's, the software GPU's among
// them) kept by label. On a GPU that compiles a program at its first draw or
// dispatch (lavapipe), a first frame then shows what each program's compile
// costs. Off unless turned on; any thread.
#pragma once

#include <string>
#include <vector>

namespace qv::pass_timing {

struct PassTime {
  std::string label;
  double ms = 0;
  double cpu_ms = 0;
};

void enable(bool on);
// The passes timed since it was turned on, in order.
std::vector<PassTime> taken();

}  // namespace qv::pass_timing
