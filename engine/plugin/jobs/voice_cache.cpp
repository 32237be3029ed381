/*
 * Names the files of the cache and reads voice records back. Every path here starts from
 * quorvel_cache, whose failure is passed on unchanged. read_voice turns a record file into a
 * Voice, and qv_voice_kept wraps it for C callers, handing out its text and share. prune_voices
 * bounds the record folder by modification time, so a caller that reuses a record must refresh
 * that time for it to count as new. Nothing here keeps a registry or lock of its own.
 */
#include "plugin/jobs/voice_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "base/atomic_file.h"
#include "base/json_read.h"
#include "base/regular_file.h"
#include "plugin/jobs/args.h"
#include "plugin/jobs/quorvel_jobs.h"
#include "plugin/jobs/song_cache.h"
#include "plugin/jobs/song_jobs.h"

#ifndef QV_VOICE_MODEL_SHA256
#error "QV_VOICE_MODEL_SHA256 names the separation model"
#endif

namespace qv::jobs {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view model_host = "https://content.quorvel.com";
// A record holds ten minutes of levels at 10 ms: well under a MB.
constexpr uint64_t max_voice_bytes = 64ull << 20;

}  // namespace

std::string_view model_digest() { return QV_VOICE_MODEL_SHA256; }

std::string model_url() {
  return std::string(model_host) + "/models/stems/v1/" + std::string(model_digest()) + "/htdemucs.safetensors";
}

Result<fs::path> voice_path(uint64_t song_hash, const std::string& song) {
  auto root = quorvel_cache();
  if (!root.ok()) return root.error();
  return *root / "Voices" / (cache_stem(song) + "-" + hex16(song_hash) + ".json");
}

// The digest's first 8 digits are in the name, so a build with another digest there looks for
// another file and does not take up the old model.
Result<fs::path> model_path() {
  auto root = quorvel_cache();
  if (!root.ok()) return root.error();
  return *root / "Models" / ("htdemucs-" + std::string(model_digest().substr(0, 8)) + ".safetensors");
}

Result<fs::path> tuning_dir() {
  auto root = quorvel_cache();
  if (!root.ok()) return root.error();
  return *root / "Tuning";
}

Result<qvsound::Voice> read_voice(const fs::path& path) {
  auto text = read_regular(path, max_voice_bytes);
  // The kind of the read error is kept, so a caller can still tell it from a parse failure, which
  // becomes invalid.
  if (!text.ok()) return make_error(text.error().kind, "the voice " + path.string() + " cannot be read: " + text.message());
  auto json = read_json(*text);
  if (!json.ok()) return make_error(ErrorKind::invalid, "the voice is not JSON: " + json.message());
  return qvsound::Voice::from_json(*json);
}

void prune_voices(const fs::path& folder) {
  try {
    struct Entry {
      fs::path path;
      int64_t seconds = 0;
      int64_t nanos = 0;
    };
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    std::vector<Entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      // A temporary such as r.json.part-1-0 does not end in .json and is left to
      // prune_temporaries. A name that is not UTF-8 is neither counted nor removed.
      if (!valid_utf8(name) || name.size() < 5 || !name.ends_with(".json")) continue;
      struct stat st {};
      if (::stat(it->path().c_str(), &st) != 0) continue;
      entries.push_back({it->path(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec});
    }
    // Newest first, with nanoseconds deciding inside one second, so the entries from index kept
    // onwards are the oldest.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return a.seconds != b.seconds ? a.seconds > b.seconds : a.nanos > b.nanos;
    });
    // Records still being written count towards the bound.
    const Temporaries writing = prune_temporaries(folder);
    // The min stops the unsigned subtraction from wrapping: one temporary leaves 63 places, 70
    // temporaries leave 64 - 64 = 0.
    const size_t kept = voice_records_kept - std::min<size_t>(voice_records_kept, writing.count);
    for (size_t i = kept; i < entries.size(); ++i) fs::remove(entries[i].path, ec);
  } catch (...) {
    // Housekeeping only.
  }
}

}  // namespace qv::jobs

using namespace qv::jobs;

extern "C" int32_t qv_voice_model_here(void) {
  try {
    auto path = model_path();
    if (!path.ok()) return 0;
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size) == model_size_bytes ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

extern "C" int32_t qv_voice_kept(const char* path, char* buffer, int32_t capacity, double* share) {
  try {
    if (path == nullptr) return voice_fail("no voice"), -1;
    if (capacity < 0) return voice_fail("a negative buffer length"), -1;
    const std::string p(path);
    if (!valid_utf8(p)) return voice_fail("the voice path is not UTF-8"), -1;
    auto voice = read_voice(p);
    if (!voice.ok()) return voice_fail(voice.message()), -1;
    const std::string text = voice->to_text();
    if (text.size() > static_cast<size_t>(INT32_MAX)) return voice_fail("the kept voice is too large"), -1;
    // Set before the fit check, so a call that asks just for the length gets the share too.
    if (share != nullptr) *share = qvsound::voice_share(*voice);
    // The terminator needs a byte as well: a text of 100 needs a capacity of 101. Otherwise the
    // buffer stays untouched and the returned length says how much to allocate.
    if (buffer != nullptr && capacity > 0 && text.size() < static_cast<size_t>(capacity)) {
      std::memcpy(buffer, text.c_str(), text.size() + 1);
    }
    return static_cast<int32_t>(text.size());
  } catch (...) {
    try {
      voice_fail("the voice could not be read");
    } catch (...) {
    }
    return -1;
  }
}
