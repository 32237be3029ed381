/*
 * Names the cache files of analysed songs and keeps their folder within bounds. A name joins a
 * readable stem, a hash of the song file's identity and a hash of the settings, so a changed song
 * or setting leads to another file instead of a stale one. `cache_song_part` reads such names
 * back, and `prune` relies on it to tell which files it may remove and which belong to the same
 * song. The format built in `cache_path` and the one parsed there must change together.
 */
#include "plugin/jobs/song_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/fnv.h"
#include "base/atomic_file.h"
#include "base/json_read.h"
#include "base/white_space.h"
#include "plugin/jobs/args.h"
#include "plugin/services/text_out.h"
#include "sound/document/document.h"
#include "sound/settings/settings.h"

namespace qv::jobs {
namespace {

namespace fs = std::filesystem;

__extension__ typedef unsigned __int128 U128;  // the modification time in ns

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

struct Listed {
  fs::path path;
  std::string name;
  int64_t seconds = 0;
  int64_t nanos = 0;
  uint64_t size = 0;
};

}  // namespace

std::string hex16(uint64_t value) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(16, '0');
  // Fills from the last digit backwards, so small values keep their leading zeros: 0xab becomes
  // "00000000000000ab".
  for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = digits[value & 0xf];
  return out;
}

Result<fs::path> cache_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return make_error(ErrorKind::not_found, "no cache folder for the song");
  return fs::path(home) / "Library" / "Caches" / "Quorvel" / "Songs";
}

Result<fs::path> quorvel_cache() {
  auto songs = cache_dir();
  if (!songs.ok()) return songs.error();
  fs::path parent = songs->parent_path();
  if (parent.empty()) return make_error(ErrorKind::not_found, "no cache folder");
  return parent;
}

// Hashes path, size, modification time and engine text, not the audio itself, so it needs only a
// `stat`. Touching or moving a song therefore gives it a new hash. Any change to the order or
// width of these fields orphans the existing cache files.
Result<uint64_t> song_hash(const std::string& song) {
  struct stat st {};
  if (::stat(song.c_str(), &st) != 0) {
    return make_error(ErrorKind::io, "the song " + song + " cannot be read: " + std::strerror(errno));
  }
  Fnv1a64 h;
  h.text(song);
  // 0xFF never occurs in UTF-8, so it marks where the path ends and the size bytes begin.
  h.byte(0xFF);
  const auto size = static_cast<uint64_t>(st.st_size);
  // Bytes go in lowest first, which keeps the hash independent of the machine's byte order.
  for (int i = 0; i < 8; ++i) h.byte(static_cast<uint8_t>(size >> (8 * i)));
  h.byte(0xFF);
  // Stays 0 for times before 1970. The 128-bit type keeps seconds * 1000000000 from overflowing.
  U128 ns = 0;
  if (st.st_mtim.tv_sec >= 0) {
    ns = static_cast<U128>(st.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec);
  }
  for (int i = 0; i < 16; ++i) h.byte(static_cast<uint8_t>(ns >> (8 * i)));
  h.byte(0xFF);
  h.text(qvsound::document_engine);
  h.byte(0xFF);
  return h.state;
}

Result<nlohmann::json> settings_from(std::string_view text) {
  text = trim_white_space(text);
  // Blank text counts as no settings, like a null argument in `settings_arg`.
  if (text.empty()) return nlohmann::json::object();
  auto parsed = read_json(text);
  if (!parsed.ok()) return make_error(ErrorKind::invalid, "the song settings are not JSON: " + parsed.message());
  if (!parsed->is_object()) return make_error(ErrorKind::invalid, "the song settings are not a JSON object");
  return std::move(*parsed);
}

std::string normalised_settings(const nlohmann::json& settings) {
  return qvsound::Settings::from_json(settings).text();
}

uint32_t settings_hash_of(const nlohmann::json& settings) { return qvsound::settings_hash(settings); }

// Keeps the first 24 ASCII letters and digits: "My Song (1).mp3" gives "MySong1", and a name with
// none of them gives "song". Dropping "-" matters, as it separates the parts of the cache name.
std::string cache_stem(const std::string& song) {
  const std::string stem = services::utf8_valid(fs::path(song).stem().string());
  std::string out;
  for (char c : stem) {
    if (!is_alnum(c)) continue;
    out += c;
    if (out.size() == 24) break;
  }
  return out.empty() ? "song" : out;
}

Result<fs::path> cache_path(const std::string& song, const nlohmann::json& settings) {
  auto hash = song_hash(song);
  if (!hash.ok()) return hash.error();
  const uint32_t settings_hash = settings_hash_of(settings);
  const std::string stem = cache_stem(song);
  auto folder = cache_dir();
  if (!folder.ok()) return folder.error();
  // The settings hash has 32 bits, so the first eight of the 16 digits are zeros and can be cut
  // without loss.
  std::string hex = hex16(settings_hash).substr(8);
  return *folder / (stem + "-" + hex16(*hash) + "-" + hex + ".json");
}

// Returns everything before the settings hash, including the "-" in front of it, or nothing for a
// name of another form. For "MySong1-<16 hex>-<8 hex>.json" the base has 33 characters, the
// settings start at 25 and the song hash at 8. Files of one song under different settings give
// equal parts.
std::optional<std::string> cache_song_part(std::string_view name) {
  if (!name.ends_with(".json")) return std::nullopt;
  const std::string_view base = name.substr(0, name.size() - 5);
  // "<stem>-" + 16 hex + "-" + 8 hex
  if (base.size() < 1 + 1 + 16 + 1 + 8) return std::nullopt;
  // The length check above guarantees at least 27 characters, so these unsigned subtractions
  // cannot wrap and `song_at` is at least 2.
  const size_t settings_at = base.size() - 8;
  const size_t song_at = settings_at - 1 - 16;
  if (base[settings_at - 1] != '-' || base[song_at - 1] != '-') return std::nullopt;
  for (size_t i = settings_at; i < base.size(); ++i)
    if (!is_hex(base[i])) return std::nullopt;
  for (size_t i = song_at; i < song_at + 16; ++i)
    if (!is_hex(base[i])) return std::nullopt;
  const std::string_view stem = base.substr(0, song_at - 1);
  if (stem.empty() || !std::all_of(stem.begin(), stem.end(), is_alnum)) return std::nullopt;
  return std::string(base.substr(0, settings_at));
}

// Works only from a written file with a proper cache name. Other files beside it, apart from
// temporaries, are neither counted nor removed.
void prune(const fs::path& written) {
  try {
    const std::string written_name = written.filename().string();
    if (!valid_utf8(written_name)) return;
    const auto part = cache_song_part(written_name);
    if (!part) return;
    const fs::path folder = written.parent_path();
    if (folder.empty()) return;

    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    std::vector<Listed> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      Listed e;
      e.path = it->path();
      e.name = e.path.filename().string();
      if (!valid_utf8(e.name) || !cache_song_part(e.name)) continue;
      struct stat st {};
      if (::stat(e.path.c_str(), &st) != 0) continue;
      e.size = static_cast<uint64_t>(st.st_size);
      e.seconds = st.st_mtim.tv_sec;
      e.nanos = st.st_mtim.tv_nsec;
      if (e.seconds < 0) e.seconds = e.nanos = 0;
      entries.push_back(std::move(e));
    }
    // Newest first, so the limits below are used up by recent files and the older ones go.
    std::stable_sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) {
      return a.seconds != b.seconds ? a.seconds > b.seconds : a.nanos > b.nanos;
    });

    // Writes still going on count towards the size bound; stale ones go.
    uint64_t total = prune_temporaries(folder).bytes;
    int same_song = 0;
    for (const Listed& e : entries) {
      if (e.path == written) {
        total += e.size;
        continue;
      }
      // The part holds the song hash, so entries from before a song changed on disk count as
      // another song and fall under the size bound only.
      if (cache_song_part(e.name) == part) {
        same_song += 1;
        if (same_song > song_cache_older_kept) {
          fs::remove(e.path, ec);
          continue;
        }
      }
      // A file that does not fit is removed without being counted, and the walk goes on: a
      // smaller, older one may still fit and stay.
      if (total + e.size > song_cache_max_bytes) {
        fs::remove(e.path, ec);
      } else {
        total += e.size;
      }
    }
  } catch (...) {
    // Pruning is housekeeping: a failure leaves files behind, nothing more.
  }
}

}  // namespace qv::jobs
