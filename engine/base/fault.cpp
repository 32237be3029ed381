/*
 * Keeps the process's one fault sink in an atomic slot, created on first use; null means that none
 * is set.
 */
#include "base/fault.h"

#include <atomic>

namespace qv {
namespace {
std::atomic<FaultSink>& sink_slot() {
  static std::atomic<FaultSink> slot{nullptr};
  return slot;
}
}  // namespace

void set_fault_sink(FaultSink sink) { sink_slot().store(sink); }
FaultSink fault_sink() { return sink_slot().load(); }

}  // namespace qv
