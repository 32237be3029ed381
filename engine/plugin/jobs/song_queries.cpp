/*
 * Answers C callers' questions about a finished song analysis, and maps a song plus its settings
 * to a cache path. The analysis queries go through timeline_arg, which checks the path argument
 * and fetches the timeline they then read. lanes samples that timeline into a picture, and
 * qv_song_lanes copies the picture into the caller's buffers. Failures leave their text with
 * song_fail and return a negative number, and exceptions are caught before they can cross the C
 * boundary.
 */
#include "plugin/jobs/song_queries.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "plugin/jobs/args.h"
#include "plugin/jobs/quorvel_jobs.h"
#include "plugin/jobs/song_cache.h"
#include "plugin/jobs/song_jobs.h"
#include "plugin/song/song.h"

namespace qv::jobs {

// Sample times are offset by source_start, so t0 counts from there. Cells start at 0 and only
// grow, so negative values, NaN and times without a sample leave 0.
LanePicture lanes(const qvsound::Timeline& timeline, int32_t columns, double t0, double t1, double sensitivity) {
  using qvsound::Sig;
  LanePicture out;
  const auto n = static_cast<size_t>(std::max(columns, 0));
  out.cells.assign(static_cast<size_t>(lane_rows) * n, 0.0f);
  // The negated test also catches a NaN bound, besides an empty or reversed span. Zero columns
  // return here too, before the division by n, and so collect no hits.
  if (!(t1 > t0) || n == 0) return out;

  static constexpr std::array<Sig, lane_rows> rows{Sig::kick, Sig::snare, Sig::voice, Sig::bass, Sig::mix};
  const double w = (t1 - t0) / static_cast<double>(n);
  // About one sample per 10 ms, each at the middle of an equal slice: a 35 ms column gets
  // ceil(3.5) = 4, a 10 s column is capped at 16.
  const int samples = static_cast<int>(std::clamp(std::ceil(w / 0.01), 1.0, 16.0));
  for (size_t c = 0; c < n; ++c) {
    for (int j = 0; j < samples; ++j) {
      const double at =
          timeline.source_start + t0 + (static_cast<double>(c) + (j + 0.5) / static_cast<double>(samples)) * w;
      const auto signals = timeline.sample(at, sensitivity);
      if (!signals) continue;
      for (size_t r = 0; r < rows.size(); ++r) {
        const auto v = static_cast<float>(signals->get(rows[r]).value_or(0.0));
        float& cell = out.cells[r * n + c];
        if (v > cell) cell = v;
      }
    }
  }
  for (const auto& e : timeline.events) {
    float kind = 0;
    if (e.lane == "kick") {
      kind = 0.0f;
    } else if (e.lane == "snare") {
      kind = 1.0f;
    } else {
      continue;
    }
    if (!(t0 <= e.time && e.time < t1)) continue;
    out.hits.insert(out.hits.end(), {static_cast<float>(e.time), static_cast<float>(e.strength), kind});
  }
  return out;
}

}  // namespace qv::jobs

using namespace qv::jobs;

namespace {

// The analysis path argument read into its timeline; the failure stored.
std::shared_ptr<const qvsound::Timeline> timeline_arg(const char* analysis) {
  auto path = analysis_path_arg(analysis);
  if (!path.ok()) {
    song_fail(path.message());
    return nullptr;
  }
  auto timeline = qv::analysis_at(*path);
  if (!timeline.ok()) {
    song_fail(timeline.message());
    return nullptr;
  }
  return *timeline;
}

// Called from catch blocks, so a second exception thrown by song_fail has to end here or it would
// leave the extern "C" function.
void fail_quietly(const char* text) {
  try {
    song_fail(text);
  } catch (...) {
  }
}

}  // namespace

extern "C" int32_t qv_song_cache_path(const char* song, const char* settings, char* buffer, int32_t capacity) {
  try {
    auto s = song_path_arg(song);
    if (!s.ok()) return song_fail(s.message()), -1;
    auto set = settings_arg(settings);
    if (!set.ok()) return song_fail(set.message()), -1;
    auto path = cache_path(*s, *set);
    if (!path.ok()) return song_fail(path.message()), -1;
    const std::string text = path->string();
    if (text.find('\0') != std::string::npos) return song_fail("the cache path has a NUL"), -1;
    // The sign is tested before the cast, which would turn -1 into a huge capacity. A path of 20
    // bytes needs 21 with its NUL; if it does not fit, the buffer stays untouched.
    if (buffer == nullptr || capacity < 0 || static_cast<uint64_t>(capacity) < text.size() + 1 ||
        text.size() > static_cast<size_t>(INT32_MAX)) {
      return song_fail("the cache path does not fit"), -1;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int32_t>(text.size());
  } catch (...) {
    fail_quietly("the cache path could not be made");
    return -1;
  }
}

extern "C" int32_t qv_song_counts(const char* analysis, int32_t* kicks, int32_t* snares) {
  try {
    auto timeline = timeline_arg(analysis);
    if (!timeline) return -1;
    uint64_t k = 0, s = 0;
    for (const auto& e : timeline->events) {
      if (e.lane == "kick") ++k;
      if (e.lane == "snare") ++s;
    }
    if (kicks != nullptr) *kicks = static_cast<int32_t>(std::min<uint64_t>(k, INT32_MAX));
    if (snares != nullptr) *snares = static_cast<int32_t>(std::min<uint64_t>(s, INT32_MAX));
    return 0;
  } catch (...) {
    fail_quietly("the analysis could not be read");
    return -1;
  }
}

extern "C" double qv_song_duration(const char* analysis) {
  try {
    auto timeline = timeline_arg(analysis);
    if (!timeline) return -1.0;
    // fmax returns the other operand when one is NaN, so a single usable length is enough.
    return std::fmax(timeline->duration, timeline->source_end - timeline->source_start);
  } catch (...) {
    fail_quietly("the analysis could not be read");
    return -1.0;
  }
}

extern "C" double qv_song_voice_share(const char* analysis) {
  try {
    auto timeline = timeline_arg(analysis);
    if (!timeline) return -1.0;
    // -2 means the analysis has no voice share, -1 that the query failed; callers must tell the
    // two apart.
    return timeline->voice_share.value_or(-2.0);
  } catch (...) {
    fail_quietly("the analysis could not be read");
    return -1.0;
  }
}

extern "C" int32_t qv_song_lanes(const char* analysis, int32_t columns, float* lanes_out, int32_t hit_limit,
                                 float* hits, double start, double end, double sensitivity) {
  try {
    if (columns < 0) return song_fail("a negative column count"), -1;
    if (hit_limit < 0) return song_fail("a negative hit limit"), -1;
    if (columns > 0 && lanes_out == nullptr) return song_fail("no room for the lanes"), -1;
    auto timeline = timeline_arg(analysis);
    if (!timeline) return -1;
    const LanePicture picture = lanes(*timeline, columns, start, end, sensitivity);
    if (columns > 0) std::memcpy(lanes_out, picture.cells.data(), picture.cells.size() * sizeof(float));
    if (hits == nullptr) return 0;
    // A hit is three floats, so the caller's buffer must hold 3 * hit_limit of them. Hits past the
    // limit are dropped from the end.
    const size_t count = std::min(picture.hits.size() / 3, static_cast<size_t>(hit_limit));
    if (count > 0) std::memcpy(hits, picture.hits.data(), count * 3 * sizeof(float));
    return static_cast<int32_t>(count);
  } catch (...) {
    fail_quietly("the lanes could not be read");
    return -1;
  }
}
