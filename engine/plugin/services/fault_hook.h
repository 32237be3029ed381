// Where internal faults happen. Code that raises an internal fault calls
// `fault_at` (or throws through `raise_fault`) on the faulting thread before the
// fault is thrown; the hooks installed run newest first, each passing the
// fault on to the one installed before it. The start call installs the hook
// that records "PANIC_<FILE>_<line>" in the thread's slot, which the failure
// report of that thread takes as its code.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace qv::usage {

using FaultHook = void (*)(const char* file, uint32_t line);

// Runs the installed hook chain for a fault at `file`:`line`.
void fault_at(const char* file, uint32_t line);
inline void fault_at(const std::source_location& where = std::source_location::current()) {
  fault_at(where.file_name(), where.line());
}

// Records the fault's place, then throws qv::Fault with `message`.
[[noreturn]] void raise_fault(const std::string& message,
                        const std::source_location& where = std::source_location::current());

// Puts `hook` in front; returns the hook it now passes faults on to.
FaultHook install_fault_hook(FaultHook hook);
// Installs the recording hook once per process.
void install_panic_hook();

// "PANIC_<NAME>_<line>" of a source path: file name without folder and
// source extension, upper-cased, only A-Z, 0-9 and "_", at most 40 kept.
std::string panic_code(std::string_view path, uint32_t line);

// Takes this thread's recorded code, leaving the slot empty.
std::optional<std::string> take_panic_code();

}  // namespace qv::usage
