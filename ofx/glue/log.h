// The plug-in log file: one line per call, "YYYY-mm-dd HH:MM:SS <message>",
// appended to "$HOME/Library/Logs/Quorvel Resolve Plugin.log" ("/tmp" in
// place of an unset HOME). The folder is never created; without it nothing
// is written. A file of 4 MiB or more is renamed to the same path with ".old"
// before the next line. Every failure is silent.
//
// One `Log` per plug-in build; any thread may write; one build's writers are
// serialised by its mutex, builds and processes do not coordinate.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace qvofx {

inline constexpr std::uintmax_t kLogRotateBytes = 4194304;

class Log {
 public:
  // `prefix` goes between the time stamp's blank and the message (may be empty).
  explicit Log(std::string prefix = {}) : prefix_(std::move(prefix)) {}

  void write(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The log file's path, from HOME at the time of the call.
  static std::string path();

 private:
  std::mutex mutex_;
  std::string prefix_;
};

}  // namespace qvofx
