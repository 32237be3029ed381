/*
 * Turns the sound value of a slot document into a `Sound`, taking the song analysis from a file in
 * the song folder or from the document itself. `sound_from` passes a path through
 * `confined_analysis`, gets the parsed timeline from `load`, then derives the clip, the frame rate
 * and the key; `analysis_at` reaches the same `load` without the confinement. `load` works on one
 * process-wide cache, looked up by path text and checked against the file's stamp. Problems come
 * back as `Error` values, those of the analysis before those of the frame rate.
 */
#include "plugin/song/song.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>

#include "base/json_read.h"
#include "base/regular_file.h"

namespace qv {

namespace {

using qvsound::Timeline;

// A timeline that leaves the cache stays alive as long as a song or player still holds its shared
// pointer.
constexpr size_t cache_capacity = 8;
// Ten minutes of lanes and a kept voice take a few MB.
constexpr uint64_t max_analysis_bytes = 64ull << 20;

// Usable only while `stamp` equals the file's present stamp. `last_use` is a value of the cache's
// counter, not a time of day.
struct Entry {
  FileStamp stamp;
  uint64_t last_use = 0;
  std::shared_ptr<const Timeline> timeline;
};

struct AnalysisCache {
  std::mutex mutex;
  // Goes up by one under the mutex at each lookup and store, so no two entries share a `last_use`
  // and the least recent one is unambiguous.
  uint64_t clock = 0;
  // Counts cache misses before the file is opened, so a read that then fails is counted too.
  uint64_t reads = 0;
  std::map<std::string, Entry> entries;
};

AnalysisCache& cache() {
  // Never deleted, so a thread still loading while the process exits does not meet a destroyed
  // mutex or map.
  static AnalysisCache* c = new AnalysisCache();  // lives for the process
  return *c;
}

std::string system_text(int code) { return std::error_code(code, std::generic_category()).message(); }

Error unreadable(const std::string& path, const std::string& why) {
  return make_error(ErrorKind::io, "the song's analysis " + path + " cannot be read: " + why);
}

// The stamp travels with the timeline because the song key is built from it; stamping the file
// again later could describe a newer rewrite than the one loaded.
struct Loaded {
  std::shared_ptr<const Timeline> timeline;
  FileStamp stamp;
};

// The whole analysis file at `file`, reported under `path`. The file is read
// and parsed without the cache's lock, so a slow read holds up no other
// song; when two threads load one file at once, the later one's entry stays.
Result<Loaded> load(const std::string& path, const std::filesystem::path& file) {
  // Taken before the read. If the file is replaced in between, the new content is stored under the
  // old stamp, and the next lookup sees a difference and reads again. A stamp taken after the read
  // could tie old content to the new file.
  auto stamp = file_stamp(file.string());
  if (!stamp.ok()) return unreadable(path, stamp.message());

  AnalysisCache& c = cache();
  {
    std::lock_guard lock(c.mutex);
    c.clock += 1;
    // A known path with another stamp is a miss. Its old entry stays until a successful parse
    // replaces it, so a failed reload leaves the entry in place but unmatched.
    if (auto it = c.entries.find(path); it != c.entries.end() && it->second.stamp == *stamp) {
      it->second.last_use = c.clock;
      return Loaded{it->second.timeline, *stamp};
    }
    c.reads += 1;
  }

  auto text = read_regular(file, max_analysis_bytes);
  if (!text.ok()) return unreadable(path, text.message());

  auto doc = read_json(*text);
  // Told apart from a syntax error because deeply nested text can be well-formed, and "is not
  // JSON" would then be untrue.
  if (!doc.ok() && json_too_deep(doc.error()))
    return make_error(ErrorKind::invalid, "the song's analysis " + path + ": " + doc.message());
  if (!doc.ok()) return make_error(ErrorKind::invalid, "the song's analysis " + path + " is not JSON: " + doc.message());
  auto timeline = Timeline::from_json(*doc);
  if (!timeline.ok()) return timeline.error();
  auto shared = std::make_shared<const Timeline>(std::move(*timeline));

  std::lock_guard lock(c.mutex);
  c.clock += 1;
  c.entries[path] = Entry{*stamp, c.clock, shared};
  // The entry just stored has the highest clock value, so with nine entries it is one of the other
  // eight that leaves.
  while (c.entries.size() > cache_capacity) {
    auto oldest = std::min_element(c.entries.begin(), c.entries.end(), [](const auto& a, const auto& b) {
      return a.second.last_use < b.second.last_use;
    });
    c.entries.erase(oldest);
  }
  return Loaded{shared, *stamp};
}

// The result points into `object` and is valid only while that value lives unchanged.
const nlohmann::json* member(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Absent, null, text, boolean, NaN and infinite values all come out as nothing, so a caller covers
// them with a single default or failure.
std::optional<double> finite(const nlohmann::json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  double v = value->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// Whether `inner` lies below `folder`, component by component.
bool inside(const std::filesystem::path& inner, const std::filesystem::path& folder) {
  // Compares names only and resolves neither links nor "..", so both paths must be canonical
  // already. Whole components are compared: "/c/Songs2/x" is not below "/c/Songs", though the
  // texts share a prefix.
  auto i = inner.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++i) {
    if (f->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *f) return false;
  }
  return i != inner.end();
}

}  // namespace

std::string shortest(double v) {
  char buf[64];
  // Without a precision `to_chars` writes the fewest digits that read back as the same double,
  // independent of locale: 4.0 gives "4". No double needs more than 24 characters this way, so the
  // buffer cannot run out.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::optional<std::filesystem::path> cache_root() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as none; joined to the folder names it would give a path relative to the
  // working directory.
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::filesystem::path(home) / "Library" / "Caches" / "Quorvel";
}

std::optional<std::filesystem::path> songs_folder(const std::optional<std::filesystem::path>& root) {
  if (!root) return std::nullopt;
  return *root / "Songs";
}

Result<FileStamp> file_stamp(const std::string& path) {
  struct stat st {};
  // `stat` follows symbolic links, so the stamp describes the target and changes when the target
  // does.
  if (::stat(path.c_str(), &st) != 0) return make_error(ErrorKind::io, system_text(errno));
  FileStamp s;
  s.size = static_cast<uint64_t>(st.st_size);
  s.device = static_cast<uint64_t>(st.st_dev);
  s.inode = static_cast<uint64_t>(st.st_ino);
  // A time before 1970 stays 0, since a negative count of seconds would wrap to a huge unsigned
  // number.
  if (st.st_mtim.tv_sec >= 0) {
    s.modified_s = static_cast<uint64_t>(st.st_mtim.tv_sec);
    s.modified_ns = static_cast<uint32_t>(st.st_mtim.tv_nsec);
  }
  return s;
}

Result<std::filesystem::path> confined_analysis(const std::string& path,
                                                const std::optional<std::filesystem::path>& folder) {
  // Prepared first because every refusal below returns it: a file that exists outside the folder
  // reads the same as one that does not exist.
  const Error missing = unreadable(path, system_text(ENOENT));
  if (!folder || path.empty()) return missing;
  std::error_code ec;
  // Links and dots are resolved on both sides before `inside` compares names. A link in the folder
  // that points to "/elsewhere/x.json" becomes that path and is refused; a cache root that is
  // itself reached through a link still matches.
  std::filesystem::path base = std::filesystem::weakly_canonical(*folder, ec);
  if (ec) return missing;
  std::filesystem::path file = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
  if (ec || !inside(file, base)) return missing;
  if (!std::filesystem::is_regular_file(file, ec) || ec) return missing;
  return file;
}

Result<std::shared_ptr<const Timeline>> analysis_at(const std::string& path) {
  auto loaded = load(path, path);
  if (!loaded.ok()) return loaded.error();
  return std::move(loaded->timeline);
}

std::string stamp_text(const FileStamp& stamp) {
  // The nanoseconds are not padded: 5 s and 7 ns give "5.7". The text serves to tell files apart,
  // not to be read as a decimal time.
  return std::to_string(stamp.size) + ":" + std::to_string(stamp.modified_s) + "." + std::to_string(stamp.modified_ns) +
         ":" + std::to_string(stamp.device) + ":" + std::to_string(stamp.inode);
}

AnalysisCacheInfo analysis_cache_info() {
  AnalysisCache& c = cache();
  std::lock_guard lock(c.mutex);
  AnalysisCacheInfo info;
  info.reads = c.reads;
  for (const auto& [path, entry] : c.entries) info.paths.push_back(path);
  return info;
}

Result<std::optional<Sound>> sound_from(const nlohmann::json* value) { return sound_from(value, cache_root()); }

Result<std::optional<Sound>> sound_from(const nlohmann::json* value, const std::optional<std::filesystem::path>& root) {
  // No sound is a success with an empty optional; callers must check both the result and the
  // optional.
  if (value == nullptr || !value->is_object()) return std::optional<Sound>();
  const nlohmann::json& j = *value;

  std::shared_ptr<const Timeline> timeline;
  std::string analysis_key;
  const nlohmann::json* path = member(j, "analysisPath");
  // A text path takes precedence over an inline analysis; a path of another type is passed over
  // and the inline one is tried.
  if (path != nullptr && path->is_string()) {
    const std::string& p = path->get_ref<const std::string&>();
    auto file = confined_analysis(p, songs_folder(root));
    if (!file.ok()) return file.error();
    // The cache entry and messages use the path as the document spells it, while the resolved file
    // is what gets stamped and read. Two spellings of one file therefore take two cache entries.
    auto loaded = load(p, *file);
    if (!loaded.ok()) return loaded.error();
    timeline = std::move(loaded->timeline);
    // A rewritten file (a voice merge keeps the duration) must not keep the
    // players of the old one.
    analysis_key = p + "@" + stamp_text(loaded->stamp);
  } else if (const nlohmann::json* inline_doc = member(j, "analysis")) {
    auto read = Timeline::from_json(*inline_doc);
    if (!read.ok()) return read.error();
    timeline = std::make_shared<const Timeline>(std::move(*read));
    uint64_t values = 0;
    for (const auto& lane : timeline->lanes) values += lane.values.size();
    analysis_key = "inline " + timeline->engine + " " + shortest(timeline->duration) + " " + std::to_string(values);
  } else {
    return make_error(ErrorKind::invalid, "the sound names no analysis");
  }

  double song_duration = 0;
  if (auto d = finite(member(j, "songDuration")); d && *d > 0) {
    song_duration = *d;
  } else {
    // `fmax` returns the other operand when one is NaN, which `std::max` does not promise.
    song_duration = std::fmax(timeline->source_end, timeline->duration);
  }

  auto fps_in = finite(member(j, "fps"));
  // Zero and negative rates fail, while positive ones are clamped: 0.5 becomes 1 and 240 becomes
  // 120.
  if (!fps_in || !(*fps_in > 0)) return make_error(ErrorKind::invalid, "the sound has no frame rate");
  const double fps = std::clamp(*fps_in, 1.0, 120.0);

  const double offset = finite(member(j, "offset")).value_or(0.0);
  const double rate = finite(member(j, "rate")).value_or(1.0);
  const std::optional<double> end = finite(member(j, "end"));
  const double speed = std::clamp(std::fabs(rate), 0.05, 16.0);
  // Song seconds divided by speed give host seconds: a 4 s song at rate -2 lasts 2 s. The floor of
  // 0.05 keeps the length positive when the offset lies past the end.
  const double host_length = std::max(end.value_or(song_duration) - offset, 0.05) / speed;
  const qvsound::Clip clip =
      qvsound::Clip::normalize(0.0, offset, end, std::nullopt, rate, song_duration, host_length, false);

  const double sensitivity = finite(member(j, "sensitivity")).value_or(1.0);
  const double origin = finite(member(j, "origin")).value_or(0.0);

  auto song = std::make_shared<qvsound::Song>();
  song->timeline = timeline;
  song->clip = clip;
  song->song_duration = song_duration;
  song->sensitivity = sensitivity;

  Sound sound;
  sound.song = std::move(song);
  sound.fps = fps;
  sound.origin = origin;
  // The origin is left out, so shifting the song in host time keeps its players, while a changed
  // duration, clip, sensitivity or frame rate gives a new key.
  sound.key = analysis_key + "|" + shortest(song_duration) + "|" + clip.text() + "|" + shortest(sensitivity) + "|" +
              shortest(fps);
  return std::optional<Sound>(std::move(sound));
}

}  // namespace qv
