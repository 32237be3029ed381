// The song analysis pipeline: `prepare` brings decoded audio to 24 kHz and
// computes every settings-independent feature once; `Prepared::finish`
// runs the detection for one set of settings and builds the five lanes, the
// events and the analysis document. A change of only "release" calls
// `Prepared::timeline_at` again on the same `Prepared`.
//
// Pure computation; `prepare` spreads its work over threads of its own and
// returns when they are done. A `Prepared` is never changed
// after `prepare`, so any number of threads may finish it at once.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/parallel.h"
#include "base/result.h"
#include "sound/decode/decode.h"
#include "sound/document/document.h"
#include "sound/filters/filters.h"
#include "sound/hpss/hpss.h"
#include "sound/onsets/bursts.h"
#include "sound/onsets/spectral_rise.h"
#include "sound/records/records.h"
#include "sound/settings/settings.h"
#include "sound/voicefx/voice_features.h"

namespace qvsound {

struct Lanes {
  // In lane_table order: "mix", "bass", "kick", "snare", "vocals"; each one
  // value per feature frame.
  std::array<std::vector<float>, lane_count> values;
};

struct Finished {
  Detected detected;
  std::vector<float> voice_envelope;  // one value per voice feature step
  Lanes lanes;
  std::vector<Event> events;  // ascending time, kicks before snares at equal times
  nlohmann::json document;
};

struct Prepared {
  detector::Features features;
  Hpss hpss;
  Spectral spectral;
  Bursts bursts;
  VoiceFeatures voice;
  Settings settings;

  // The kept settings with "release" replaced by `release_ms` (clamped to
  // 50 ... 600; a non-finite value gives 180).
  Settings settings_at(double release_ms) const;

  // Detection, voice envelope, lanes, events and document for `settings`,
  // spread over `workers` threads (the same result for any count).
  // Fails only on a broken invariant of the prepared features.
  qv::Result<Finished> finish(const Settings& settings, unsigned workers = qv::default_workers()) const;

  // The analysis document finished with the kept settings at `release_ms`.
  qv::Result<nlohmann::json> timeline_at(double release_ms, unsigned workers = qv::default_workers()) const;
};

// channels: the song's channels (read only), all of one length; settings:
// the caller's settings value, read leniently; rate in Hz. Fails with a
// message for the user on empty audio, unequal channels, more than ten
// minutes of audio, or when a stage cannot run. `threads` decides the
// separation's automatic mode (the machine's hardware threads by default;
// tests pass a fixed count so they do not depend on the machine).
// `workers` is how many threads the analysis spreads its stages and frames
// over; the result is the same, bit for bit, for any count.
qv::Result<Prepared> prepare(std::span<const std::vector<float>> channels, const nlohmann::json& settings,
                             double rate, std::optional<unsigned> threads = hpss::hardware_threads(),
                             unsigned workers = qv::default_workers());

// The same, taking the channels over: they are resampled one after the
// other and each is released as soon as its 24 kHz copy exists, so a long
// song is not held twice at two rates.
qv::Result<Prepared> prepare(std::vector<std::vector<float>>&& channels, const nlohmann::json& settings,
                             double rate, std::optional<unsigned> threads = hpss::hardware_threads(),
                             unsigned workers = qv::default_workers());

// A song file decoded and prepared.
struct PreparedSong {
  Prepared prepared;
  SongLength decoded;  // the song as decoded, at its own rate
};

// Decodes a song into the sink, as decode_file_into does.
using SongSource = std::function<qv::Result<SongLength>(SongSink& sink)>;

inline constexpr std::string_view prepare_cancelled_message = "the song analysis was cancelled";

// How a caller follows a preparation, on its own thread. `progress` hears
// the share done (above 0, at most 1, never less than before) while the song
// decodes and the stages finish. Once `*cancel` is set the decoding stops at
// its next block and the preparation fails with prepare_cancelled_message
// as soon as the stages already running are done.
struct PrepareWatch {
  std::function<void(double share)> progress;
  const std::atomic<bool>* cancel = nullptr;
};

// The song `source` decodes, its studio track prepared with `settings`: the
// same result and the same failures as decoding it whole and calling
// prepare (a source that gives no channel fails with "the song holds no
// sound"). The song is held only at 24 kHz, resampled as it decodes; with
// more than one worker the stages start on the samples decoded so far while
// the rest decodes on the calling thread.
qv::Result<PreparedSong> prepare_song(const SongSource& source, const nlohmann::json& settings,
                                      std::optional<unsigned> threads = hpss::hardware_threads(),
                                      unsigned workers = qv::default_workers(), const PrepareWatch& watch = {});

// prepare_song of the song file at `path` (decode_file_into).
qv::Result<PreparedSong> prepare_file(const std::string& path, std::optional<std::string_view> extension,
                                      const nlohmann::json& settings,
                                      std::optional<unsigned> threads = hpss::hardware_threads(),
                                      unsigned workers = qv::default_workers());

// The five lanes and the sorted events of a detection result.
// Fails when the bass lane holds more frames than the rms series.
qv::Result<Lanes> compute_lanes(const detector::Features& features, const Detected& detected,
                                std::span<const float> voice_envelope, const VoiceFeatures& voice,
                                unsigned workers = 1);
std::vector<Event> compute_events(const Detected& detected);

}  // namespace qvsound
