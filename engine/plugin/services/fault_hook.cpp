/*
 * Keeps the place of a thread's latest fault as a short code until code_of collects it. fault_at
 * calls the installed hook, record_panic stores the code in a thread-local slot and passes the
 * fault on to the earlier hook, and take_panic_code empties the slot. Nothing is recorded until
 * install_panic_hook has run.
 */
#include "plugin/services/fault_hook.h"

#include <atomic>
#include <mutex>

#include "base/fault.h"

namespace qv::usage {
namespace {

std::atomic<FaultHook> g_hook{nullptr};
std::atomic<FaultHook> g_before_panic{nullptr};

// The thread's slot; `t_slot_gone` (trivial, never destroyed) tells a slot
// that was destroyed as its thread ends.
thread_local bool t_slot_gone = false;
struct PanicSlot {
  std::optional<std::string> code;
  ~PanicSlot() { t_slot_gone = true; }
};
thread_local PanicSlot t_panic;

void record_panic(const char* file, uint32_t line) {
  try {
    if (!t_slot_gone) t_panic.code = panic_code(file == nullptr ? "" : file, line);
  } catch (...) {
  }
  if (FaultHook previous = g_before_panic.load()) previous(file, line);
}

}  // namespace

void fault_at(const char* file, uint32_t line) {
  if (FaultHook hook = g_hook.load()) hook(file, line);
}

void raise_fault(const std::string& message, const std::source_location& where) {
  fault_at(where.file_name(), where.line());
  throw qv::Fault(message);
}

FaultHook install_fault_hook(FaultHook hook) { return g_hook.exchange(hook); }

void install_panic_hook() {
  // A second installation would store record_panic as its own predecessor, and it would then call
  // itself without end.
  static std::once_flag once;
  std::call_once(once, [] {
    g_before_panic.store(install_fault_hook(record_panic));
    // Every qv::fault reports its place here.
    qv::set_fault_sink(&fault_at);
  });
}

// "src/moves.cpp" and 88 give "PANIC_MOVES_88". With at most 40 name characters and 10 digits, the
// code stays within code_ok's 64.
std::string panic_code(std::string_view path, uint32_t line) {
  const size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (std::string_view ext : {".cpp", ".cc", ".cxx", ".c", ".hpp", ".h", ".mm", ".m"}) {
    if (name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext) {
      name.remove_suffix(ext.size());
      break;
    }
  }
  std::string kept;
  for (char c : name) {
    if (kept.size() == 40) break;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') kept += c;
  }
  return "PANIC_" + kept + "_" + std::to_string(line);
}

std::optional<std::string> take_panic_code() {
  if (t_slot_gone) return std::nullopt;
  std::optional<std::string> code = std::move(t_panic.code);
  // A moved-from optional still holds a value, so without the reset a later call would return a
  // stale code.
  t_panic.code.reset();
  return code;
}

}  // namespace qv::usage
