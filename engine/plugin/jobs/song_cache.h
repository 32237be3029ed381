// The song cache: finished analysis documents under
// "$HOME/Library/Caches/Quorvel/Songs", one file per song file state
// (path, size, modification time, analysis engine), analysis settings and
// kept voice; and the pruning that keeps the folder small after each write.
//
// Pure functions apart from reading file metadata and, in `prune`, listing
// and removing cache files. Any thread; pruning takes no lock, so two jobs
// pruning at once only fail to remove what the other removed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace qv::jobs {

// Analyses of one song kept besides the newest, and the folder's size bound.
inline constexpr int song_cache_older_kept = 3;
inline constexpr uint64_t song_cache_max_bytes = 268435456;  // 256 MiB

// "<HOME>/Library/Caches/Quorvel/Songs"; "no cache folder for the song"
// without HOME.
Result<std::filesystem::path> cache_dir();
// The cache root: the song folder's parent.
Result<std::filesystem::path> quorvel_cache();

// FNV-1a-64 over the path's bytes, 0xFF, the size (u64 little-endian),
// 0xFF, the modification time in ns (u128 little-endian; 0 before the
// epoch), 0xFF, the analysis engine id, 0xFF. Metadata follows links.
Result<uint64_t> song_hash(const std::string& song);

// The caller's settings text: trimmed; empty is the empty object; otherwise
// it must be a JSON object.
Result<nlohmann::json> settings_from(std::string_view text);

// The normalised settings text: the nine settings with defaults and bounds,
// compact, keys in byte order.
std::string normalised_settings(const nlohmann::json& settings);
// Low 32 bits of FNV-1a-64 over the normalised text, continued over 0xFF
// and the kept voice text when "voice" is a non-empty text.
uint32_t settings_hash_of(const nlohmann::json& settings);

// The file-name stem of a song: ASCII letters and digits of its file stem,
// at most 24; "song" when none remain.
std::string cache_stem(const std::string& song);

// "<stem>-<16 hex song hash>-<8 hex settings hash>.json" in the song folder.
Result<std::filesystem::path> cache_path(const std::string& song, const nlohmann::json& settings);

// "<stem>-<song hash>-" of a cache file name; nothing for other names.
std::optional<std::string> cache_song_part(std::string_view name);

// After writing `written`: keeps the newest three other analyses of its
// song and the newest files of all songs up to 256 MiB, the written file
// always included. Never fails; files that are not cache names stay.
void prune(const std::filesystem::path& written);

// 16 lower-case hexadecimal digits.
std::string hex16(uint64_t value);

}  // namespace qv::jobs
