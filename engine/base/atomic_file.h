// Files written whole or not at all: a temporary file in the target's folder,
// flushed, then renamed over the target.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qv {

// Writes `bytes` to "<name>.<pid>.<seq>.tmp" beside `target` (created
// exclusively, mode 0666 before umask), fsyncs it and renames it over
// `target`. On any failure after creation the temporary file is removed and
// the previous target stays as it was. Safe from any thread.
Result<void> write_atomic(const std::filesystem::path& target, std::string_view bytes);

// Whether `name` is a leftover of a write that never finished: a temporary
// of `write_atomic` ("<name>.<pid>.<seq>.tmp"), of the voice helper's atomic
// write ("<name>.part-<pid>-<n>"), or a cache file moved aside as damaged
// ("<name>.damaged").
bool is_temporary_name(std::string_view name);

// The temporaries still in a folder after `prune_temporaries`.
struct Temporaries {
  uint64_t count = 0;
  uint64_t bytes = 0;
};

// Removes the temporaries in `folder` last changed more than `stale_seconds`
// ago (a write in progress keeps touching its file); gives the count and
// bytes of those left, for the caller's cache bounds. Never fails.
Temporaries prune_temporaries(const std::filesystem::path& folder, int64_t stale_seconds = 60);

// Reads a whole regular file; nothing when it is missing, unreadable or
// larger than `max_bytes`.
std::optional<std::string> read_file(const std::filesystem::path& path, uint64_t max_bytes);

}  // namespace qv
