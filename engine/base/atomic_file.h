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

// Reads a whole regular file; nothing when it is missing, unreadable or
// larger than `max_bytes`.
std::optional<std::string> read_file(const std::filesystem::path& path, uint64_t max_bytes);

}  // namespace qv
