/*
 * Fits loose placement values to a song and a host span, then maps host times to song times.
 * Normalising fixes the song length and span first, then the start and offset, then the end, and
 * last the duration, since each step uses earlier results. The lookup bounds the fields again,
 * because a Clip can also be filled in directly. Lengths are kept at 0.05 s or more, so no part is
 * empty.
 */
#include "sound/timeline/clip.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qvsound {

namespace {

double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// |rate|, 1 for a non-finite or zero rate, within 0.05 ... 16.
double bounded_rate(double rate) {
  double r = (!std::isfinite(rate) || rate == 0.0) ? 1.0 : std::fabs(rate);
  return std::clamp(r, 0.05, 16.0);
}

void append_value(std::string& out, double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

}  // namespace

Clip Clip::normalize(double start, double offset, std::optional<double> end, std::optional<double> duration,
                     double rate, double song_duration, double available_span, bool looped) {
  const double song = std::max(finite_or(song_duration, 0.05), 0.05);
  const double span = std::max(finite_or(available_span, song), 0.05);
  Clip clip;
  clip.playback_rate = bounded_rate(rate);
  clip.start_sec = std::min(std::max(finite_or(start, 0.0), 0.0), span);
  clip.offset_sec = std::min(std::max(finite_or(offset, 0.0), 0.0), std::max(song - 0.05, 0.0));
  double e = (end && std::isfinite(*end)) ? *end : song;
  // An end before the offset is moved to 0.05 s after it, but not past the song: offset 10 with
  // end 5 gives 10.05.
  clip.end_offset_sec = std::min(std::max(e, std::min(song, clip.offset_sec + 0.05)), song);
  const double available = span - clip.start_sec;
  const bool has_duration = duration && std::isfinite(*duration);
  double d;
  if (looped) {
    d = has_duration ? std::max(*duration, 0.05) : std::max(available, 0.05);
  } else {
    // Song seconds become host seconds: 30 to 90 at rate 2 lasts 30. A given duration can only
    // shorten this.
    d = std::max((clip.end_offset_sec - clip.offset_sec) / clip.playback_rate, 0.05);
    if (has_duration) d = std::min(d, std::max(*duration, 0.05));
  }
  clip.duration_sec = std::min(d, std::max(available, 0.05));
  clip.looped = looped;
  return clip;
}

Clip::SourceTime Clip::source_time_at(double host_time, double song_duration) const {
  const double song = std::max(finite_or(song_duration, 0.05), 0.05);
  const double u = finite_or(host_time, 0.0) - finite_or(start_sec, 0.0);
  const double d = std::max(finite_or(duration_sec, 0.05), 0.05);
  const double o0 = finite_or(offset_sec, 0.0);
  // The end is exclusive, and this check comes before the part's own end, so a finished clip
  // reports the offset.
  if (u < 0.0 || u >= d) return {false, o0};
  const double off = std::min(std::max(o0, 0.0), song);
  const double end = std::min(std::max(finite_or(end_offset_sec, song), off), song);
  const double len = std::max(end - off, 0.05);
  const double p = u * bounded_rate(playback_rate);
  // With a part from 10 to 14, 9 s in gives 10 + 1 = 11.
  if (looped) return {true, off + std::fmod(p, len)};
  if (p >= len) return {false, end};
  return {true, off + p};
}

std::string Clip::text() const {
  std::string out = "Clip(";
  for (double v : {start_sec, offset_sec, end_offset_sec, duration_sec, playback_rate}) {
    append_value(out, v);
    out += ", ";
  }
  out += looped ? "true)" : "false)";
  return out;
}

}  // namespace qvsound
