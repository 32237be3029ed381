// Faults: defects of compiled-in data or of a program's own resource lists.
// They end the current engine call; the call guard at the exported
// interface catches them and reports "internal error: <message>". Ordinary
// failures are Result errors, never faults.
#pragma once

#include <cstdint>
#include <source_location>
#include <stdexcept>
#include <string>

namespace qv {

class Fault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Told where every fault is raised, on the faulting thread, before it is
// thrown (the account services record it for their failure reports).
using FaultSink = void (*)(const char* file, uint32_t line);
void set_fault_sink(FaultSink sink);
FaultSink fault_sink();

[[noreturn]] inline void fault(const std::string& message,
                               const std::source_location& where = std::source_location::current()) {
  if (FaultSink sink = fault_sink()) sink(where.file_name(), where.line());
  throw Fault(message);
}

}  // namespace qv
