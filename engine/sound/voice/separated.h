// Separated stems in the analysis document: merges a voice record into an
// analysis document — new "bass", "kick", "snare" and "vocals" lane values
// from the stems, kick and snare events from the separated drum hits, the
// user's detection edits, the record under "separatedVoice" and the values
// before the edits under "detectionOriginal".
//
// Pure functions: the merge never fails, never changes its input and treats
// a value of the wrong kind as absent. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sound/voice/voice.h"

namespace qvsound {

// One drum event the merge writes.
struct SepEvent {
  std::string id;          // "sep-kick-<n>", "sep-snare-<n>", or the edit's id / "manual"
  std::string lane;        // "kick" or "snare"
  double time = 0.0;       // seconds from the start of the analysed audio
  double peak_time = 0.0;  // equal to time
  double confidence = 0.0;
  double strength = 0.0;   // clamped to 0 ... 1

  // Keys "confidence", "id", "lane", "peakTime", "strength", "time".
  nlohmann::json to_json() const;

  friend bool operator==(const SepEvent&, const SepEvent&) = default;
};

// The merged copy of `document`; a document that is not an object comes
// back unchanged.
nlohmann::json with_separated_voice(const nlohmann::json& document, const Voice& record);

// n voice lane values at `step_seconds`: floor, normalisation to `full` and
// a fast-attack, slower-release smoother. `release_ms` as in the document.
std::vector<float> separated_voice_values(const Voice& record, std::size_t n, double step_seconds,
                                          double sensitivity, double release_ms);

// n bass lane values at `step_seconds`; all 0 when the envelope has no levels.
std::vector<float> separated_bass_values(const StemEnvelope& bass, std::size_t n, double step_seconds,
                                         double release_ms);

// n values of the decaying hit signal of `events`, which must be in time order.
std::vector<float> build_hit_envelope(const std::vector<SepEvent>& events, std::size_t n, double step_seconds,
                                      double release_ms);

// The separated events after the hit edits (the "/detectionEdits/hits"
// value; anything but an array leaves the events as they are).
std::vector<SepEvent> apply_drum_edits(const std::vector<SepEvent>& separated, const nlohmann::json& hit_edits);

}  // namespace qvsound
