// Clip: where a song sits on the host clip — the host time the placed part
// starts at, which song seconds play, how fast, for how long, and whether the
// part repeats.
//
// Host times are seconds on the host's time line as the caller measures them;
// song times are seconds from the song's start. Plain value, any thread;
// nothing here fails: non-finite inputs are replaced by defaults.
#pragma once

#include <optional>
#include <string>

namespace qvsound {

struct Clip {
  double start_sec = 0.0;       // host time at which the placed part starts
  double offset_sec = 0.0;      // song time that sounds at start_sec
  double end_offset_sec = 0.0;  // song time at which the part ends
  double duration_sec = 0.05;   // host seconds the clip lasts
  double playback_rate = 1.0;   // song seconds per host second, 0.05 ... 16
  bool looped = false;          // the part offset_sec ... end_offset_sec repeats

  // A clip from loose placement values, with defaults and bounds applied.
  // `end` and `duration` may be left out; `available_span` is the host time
  // the clip may cover from host time 0.
  static Clip normalize(double start, double offset, std::optional<double> end,
                        std::optional<double> duration, double rate, double song_duration,
                        double available_span, bool looped);

  // What sounds at a host time.
  struct SourceTime {
    bool inside = false;  // the song sounds at that host time
    double time = 0.0;    // song seconds; also given when outside (offset or end)
  };
  SourceTime source_time_at(double host_time, double song_duration) const;

  // "Clip(start_sec, offset_sec, end_offset_sec, duration_sec, playback_rate,
  // looped)" with every value in shortest round-trip digits; changes whenever
  // a field changes, so it serves in keys compared for equality.
  std::string text() const;
};

}  // namespace qvsound
