// Argument checks of the exported song and voice calls, and the copy of a
// text into a caller's buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace qv::jobs {

bool valid_utf8(std::string_view text);

// "no song path", "the song path is not UTF-8".
Result<std::string> song_path_arg(const char* song);
// "no analysis path", "the analysis path is not UTF-8".
Result<std::string> analysis_path_arg(const char* analysis);
// Null is the empty object; "the song settings is not UTF-8", then the
// failures of `settings_from`.
Result<nlohmann::json> settings_arg(const char* settings);

// Copies at most capacity - 1 bytes of `text` (bytes, not characters) and a
// NUL; nothing for a null buffer or a capacity below 1.
void copy_cut(char* buffer, int32_t capacity, std::string_view text);

}  // namespace qv::jobs
