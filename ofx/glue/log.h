// The plug-in log file: one line per call, "YYYY-mm-dd HH:MM:SS <message>",
// appended to "$HOME/Library/Logs/Quorvel Resolve Plugin.log"; without HOME
// the home folder is the password database's, and without that the file is
// "quorvel-<uid>/Quorvel Resolve Plugin.log" in the temporary folder, in a
// folder of the user's own. The Logs folder is never created; without it
// nothing is written. The file is opened without following a symbolic link;
// it is created exclusively, and an existing one is written only when it is
// a plain file of the user's with one name. A file of 4 MiB or more is
// renamed to the same path with ".old" before the next line. Every failure
// is silent.
//
// A message is cut to `kLogMessageBytes` (with a note of its full length),
// bytes that are not UTF-8 and control bytes other than tab are written as
// "\xNN", and each line goes out in one write on a descriptor opened for
// appending, so lines of writers in other processes never interleave and
// the file stays within the rotation size plus one line.
//
// One `Log` per plug-in build; any thread may write; one build's writers are
// serialised by its mutex, builds and processes do not coordinate.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace qvofx {

inline constexpr std::uintmax_t kLogRotateBytes = 4194304;
inline constexpr std::size_t kLogMessageBytes = 4096;

class Log {
 public:
  // `prefix` goes between the time stamp's blank and the message (may be empty).
  explicit Log(std::string prefix = {}) : prefix_(std::move(prefix)) {}

  void write(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The log file's path, from HOME at the time of the call; empty for none.
  static std::string path();
  // The path for a HOME (may be null), the password database's home folder
  // (may be empty) and the temporary folder; makes the per-user folder there
  // when it is the one taken.
  static std::string path_from(const char* home, const std::string& passwd_home, const std::string& temp_root);
  // A descriptor appending to `file` as told above (emptied first with
  // `afresh`), or -1.
  static int open_file(const std::string& file, bool afresh);

  // The `size` bytes of `message` as they are written, escaped and cut, with
  // a note of `whole`, the message's full length, when anything was left out.
  static std::string clean(const char* message, std::size_t size, std::size_t whole);

 private:
  std::mutex mutex_;
  std::string prefix_;
};

}  // namespace qvofx
