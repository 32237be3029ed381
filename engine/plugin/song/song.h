// The slot's song binding: the "sound" object of a slot document read into a
// `Sound` (the analysed song shared with the players that replay it, the song
// clock's rate and origin, and the key that tells players when the song
// changed), and the process-wide cache of parsed analysis documents.
//
// The cache is one per process behind one mutex; any thread may call
// `analysis_at`. The mutex is held only to look up and store entries; files
// are read and parsed outside it. A
// `Timeline` is shared read-only between the cache, songs and players.
//
// Analysis paths named by a slot document come from stacks that pages and
// saved looks also supply, so `sound_from` reads one only when it resolves to
// a regular file inside the song cache folder; anything else fails as a
// missing file does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "sound/moves/replay.h"
#include "sound/timeline/timeline.h"

namespace qv {

struct Sound {
  std::shared_ptr<const qvsound::Song> song;
  double fps = 0;     // song clock blocks per second, 1 ... 120
  double origin = 0;  // host seconds at which block 0 begins
  std::string key;    // players are reused only while it is unchanged
};

// "$HOME/Library/Caches/Quorvel"; nothing without a home folder.
std::optional<std::filesystem::path> cache_root();
// "<cache root>/Songs".
std::optional<std::filesystem::path> songs_folder(const std::optional<std::filesystem::path>& root);

// The song binding of a "sound" value (null pointer when absent): nothing when
// it is not an object, else the binding or a failure text. `root` is the
// cache root whose "Songs" folder confines "analysisPath"; `sound_from(value)`
// uses `cache_root()`.
Result<std::optional<Sound>> sound_from(const nlohmann::json* value, const std::optional<std::filesystem::path>& root);
Result<std::optional<Sound>> sound_from(const nlohmann::json* value);

// The analysis document at `path`, from the cache while the file's size and
// modification time are unchanged. No confinement: callers that take paths
// from documents check them first (`confined_analysis`).
Result<std::shared_ptr<const qvsound::Timeline>> analysis_at(const std::string& path);

// The file `path` stands for when it resolves to a regular file inside
// `folder`; otherwise the failure a missing analysis file gives.
Result<std::filesystem::path> confined_analysis(const std::string& path,
                                                const std::optional<std::filesystem::path>& folder);

// Size, modification time and identity of a file, as the cache and the
// slot cache compare them; a failure text when it cannot be examined. An
// atomic rewrite gives a new inode even within one clock tick.
struct FileStamp {
  uint64_t size = 0;
  uint64_t modified_s = 0;
  uint32_t modified_ns = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
Result<FileStamp> file_stamp(const std::string& path);
// "<size>:<seconds>.<ns>:<device>:<inode>", part of a song's key.
std::string stamp_text(const FileStamp& stamp);

// What the cache holds, for tests: the paths in it and the number of file
// reads since the process started.
struct AnalysisCacheInfo {
  std::vector<std::string> paths;
  uint64_t reads = 0;
};
AnalysisCacheInfo analysis_cache_info();

// Numbers as the song key writes them: shortest round-trip decimal.
std::string shortest(double v);

}  // namespace qv
