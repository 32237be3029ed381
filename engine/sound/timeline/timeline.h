// Timeline: the run-time reading of an analysis document — its lanes, its
// events and its time range — sampled at any song time, and the per-block
// sound frames that moves and bindings consume.
//
// A Timeline is made once by `from_json` (or `assemble`) and never changes;
// every query is a pure function of the timeline and its arguments, so one
// timeline may be read from several threads at once. Times are seconds:
// song times from the song's start, host times on the host clip (mapped
// through a Clip). `sample` allocates nothing. The queries hold the CPU's
// float control in its IEEE default while they compute, so a host thread
// with flush-to-zero set gets the same numbers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "sound/timeline/clip.h"

namespace qvsound {

// The eleven sound signals.
enum class Sig : std::uint8_t {
  mix = 0,
  voice = 1,
  synth = 2,
  bass = 3,
  drums = 4,
  kick = 5,
  snare = 6,
  hats = 7,
  guitar = 8,
  piano = 9,
  vocals = 10,  // a copy of voice, present exactly when voice is
};

inline constexpr std::size_t sig_count = 11;

// "mix", "voice", "synth", "bass", "drums", "kick", "snare", "hats",
// "guitar", "piano", "vocals"; the empty text for a value out of range.
std::string_view sig_name(Sig sig);

// The signal a name stands for, byte for byte; none for any other text.
std::optional<Sig> sig_from_name(std::string_view name);

// One optional value per signal, indexed by Sig.
struct Signals {
  std::array<std::optional<double>, sig_count> values{};

  std::optional<double> get(Sig sig) const { return values[static_cast<std::size_t>(sig)]; }
  void set(Sig sig, std::optional<double> value) { values[static_cast<std::size_t>(sig)] = value; }

  // mix ... piano present with 0, vocals absent: signals at rest.
  static Signals resting();

  friend bool operator==(const Signals&, const Signals&) = default;
};

// The ten ids a lane or an event may carry, compared byte for byte.
bool is_lane_id(std::string_view id);

// One lane of the analysis.
struct Lane {
  // One event of a lane (a drum hit in the document).
  struct Event {
    std::string lane;       // one of the ten lane ids
    double time = 0.0;      // seconds from source_start, >= 0
    double strength = 0.0;  // 0 ... 1

    friend bool operator==(const Event&, const Event&) = default;
  };

  std::string id;                   // one of the ten lane ids
  std::vector<float> values;        // value k at source_start + k * step_seconds
  double step_seconds = 128.0 / 44100.0;  // >= 1e-6
  std::vector<Event> events;        // document order, not sorted
};

// One sampled point of the analysis: a lane grid point or a drum hit.
struct AnalysisFrame {
  Signals signals;           // Timeline::sample at source_time
  std::optional<Sig> hit;    // none for a grid point; kick, snare or hats for a hit
  double strength = 0.0;     // 0 for a grid point; hit strength x sensitivity, 0 ... 1
  double time = 0.0;         // host time of the point
  double source_time = 0.0;  // song time of the point
  double span = 0.0;         // grid step for a grid point; timing resolution for a hit
};

// What happened in one block.
struct Events {
  // A drum hit of the block.
  struct Hit {
    double time = 0.0;      // host seconds
    double strength = 0.0;  // 0 ... 1

    friend bool operator==(const Hit&, const Hit&) = default;
  };

  std::vector<AnalysisFrame> frames;  // ascending by time
  std::vector<Hit> kicks;             // in collection order (ascending time)
  std::vector<Hit> snares;
  std::vector<Hit> hats;
  bool exact = false;  // made from the analysis by Timeline::snapshot
  bool fresh = false;  // the block starts the motion afresh
};

// What moves and bindings consume per block.
struct SoundFrame {
  Signals signals;
  Events events;
  double time = 0.0;  // the block's host time
  double dt = 0.0;    // the block's length in seconds

  // The frame of a step without a song: signals at rest, no frames or hits,
  // exact and fresh false, dt 0.
  static SoundFrame resting(double time);
};

// Reads one event object; none when its "lane" is not one of the ten ids.
std::optional<Lane::Event> normalize_event(const nlohmann::json& value);

// The document reader's number rule: missing (discarded) gives NaN, null 0,
// booleans 0 and 1, numbers their value, texts their trimmed decimal reading
// (empty 0, unreadable NaN), lists and objects NaN.
double document_number(const nlohmann::json& value);

class Timeline {
 public:
  std::string engine;                 // the document's "engine"
  double source_start = 0.0;          // song time where the analysed part starts, >= 0
  double source_end = 0.0;            // where it ends, >= source_start
  double duration = 0.0;              // analysed length, >= 0
  double sample_rate = 44100.0;       // Hz, >= 1
  double timing_resolution_ms = 0.0;  // >= 0
  std::vector<Lane> lanes;            // readable lanes in document order; never empty
  std::vector<Lane::Event> events;    // readable top-level events, ascending by time (stable)
  double release_ms = 180.0;          // hit envelope release, 50 ... 600
  std::vector<std::pair<double, Lane::Event>> hits;  // kick/snare/hats events with absolute song time
  std::optional<double> voice_share;  // of a readable "separatedVoice"

  // Reads a whole analysis document. Fails with "not a Quorvel sound
  // analysis", "the analysis engine <engine> is not a Frequency response
  // analysis" or "the analysis has no lanes"; tolerates everything else.
  static qv::Result<Timeline> from_json(const nlohmann::json& value);

  // Builds a timeline from read parts; derives `hits` from `events`, which
  // must already be sorted by time.
  static Timeline assemble(std::string engine, std::vector<Lane> lanes, std::vector<Lane::Event> events,
                           double source_start, double source_end, double duration, double sample_rate,
                           double timing_resolution_ms, double release_ms);

  // The signals at a song time; none outside [source_start - 1e-8,
  // source_end) or for a non-finite time. Sensitivity 0 or NaN counts as 1.
  std::optional<Signals> sample(double time, double sensitivity) const;

  // The analysis frames whose host time lies in the host window [from, to],
  // mapped through the clip: lane grid points (grid) or drum hits (!grid),
  // ascending within each song window. `include_start` keeps a point exactly
  // at the window's start. A looped clip over an endless window (or a clip of
  // NaN duration) gives no frames rather than loops without end.
  std::vector<AnalysisFrame> collect(const Clip& clip, bool include_start, bool grid, double from,
                                     double to, double sensitivity) const;

  // Everything one block of motion needs: the signals at host time `time`
  // and the frames and hits since `previous` (or since the clip's start for
  // a fresh block). The caller sets the frame's time and dt.
  struct Snapshot {
    Signals signals;
    Events events;
  };
  Snapshot snapshot(const Clip& clip, bool has_previous, bool fresh, double time, double previous,
                    double sensitivity, double song_duration) const;

 private:
  void collect_into(std::vector<AnalysisFrame>& out, const Clip& clip, bool include_start, bool grid,
                    double from, double to, double sensitivity) const;
  void collect_window(std::vector<AnalysisFrame>& out, bool grid, double f, double t, bool start_included,
                      bool end_excluded, double base, double offset, double rate, double host_start,
                      double sensitivity) const;
};

}  // namespace qvsound
