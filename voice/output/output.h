// The helper's output: protocol lines on standard output, raw sample files
// and files written whole or not at all.
//
// Everything runs on the program's main thread; `say` also holds a lock for
// each line. Failures are texts for the "error" line.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qvvoice {

// Exit code of the process when a line cannot be written to standard output.
inline constexpr int stdout_failed_exit = 3;

// Writes `line` and a line feed to standard output and flushes. Any write or
// flush failure (a closed pipe included) ends the process with exit code 3.
void say(std::string_view line);

// Ignores SIGPIPE, so a closed standard output is a write failure for `say`.
void ignore_sigpipe();

// On SIGTERM or SIGINT, removes the temporary file of a `write_atomic` in
// progress, then ends as the signal would.
void remove_temporary_on_stop();

// `text` with every line feed replaced by a space; carriage returns stay.
std::string one_line(std::string_view text);

// Whether `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool valid_utf8(std::string_view text);

// "<description> (os error <code>)" of an errno value.
std::string system_error(int code);

// Writes `samples` as little-endian f32 into `path`, created or truncated.
// Failure text "<path>: <system error>".
qv::Result<void> write_f32(const std::filesystem::path& path, std::span<const float> samples);

// The temporary name of a `write_atomic` call: "<name>.part-<pid>-<n>" beside
// `target`, "tmp" standing in for a target without a plain file name.
std::filesystem::path atomic_temp_path(const std::filesystem::path& target, long pid, unsigned long long n);

// Writes `bytes` to a temporary file beside `target` (mode 0666 before the
// umask), forces it to disk and renames it over `target`. On failure the
// temporary file is removed and the text is the system error of the failed
// step alone. Temporary names count up across the process from 0.
qv::Result<void> write_atomic(const std::filesystem::path& target, std::string_view bytes);

// Creates `folder` with any missing parents (0777 before the umask).
// Failure text: the system error.
qv::Result<void> make_folders(const std::filesystem::path& folder);

}  // namespace qvvoice
