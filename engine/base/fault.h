// Faults: defects of compiled-in data or of a program's own resource lists.
// They end the current engine call; the call guard at the exported
// interface catches them and reports "internal error: <message>". Ordinary
// failures are Result errors, never faults.
#pragma once

#include <stdexcept>
#include <string>

namespace qv {

class Fault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fault(const std::string& message) { throw Fault(message); }

}  // namespace qv
