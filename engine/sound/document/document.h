// The analysis document: the one JSON record of an analysed song — five
// lanes of values at the feature step, the kick and snare events, the kept
// detection candidates and the settings it was made with.
//
// Building never fails: every number becomes a JSON number, non-finite ones
// are written as null by the text form, and candidates that fail the checks
// are dropped without notice. Pure functions, any thread.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "sound/records/records.h"
#include "sound/settings/settings.h"

namespace qvsound {

inline constexpr std::string_view document_engine = "quorvel-frequency-response-v2-hpss";
inline constexpr std::string_view document_format = "quorvel-stem-microscope";
inline constexpr std::string_view document_model_id = "frequency_response";
inline constexpr double document_sample_rate = 24000.0;
inline constexpr int document_version = 1;

// Candidates past this many in a list are never looked at.
inline constexpr std::size_t candidate_scan_limit = 18000;

struct LaneInfo {
  std::string_view id;
  std::string_view label;
  std::string_view color;
};

inline constexpr std::size_t lane_count = 5;

// The document's lanes, in the order they are written.
inline constexpr std::array<LaneInfo, lane_count> lane_table{{
    {"mix", "Full mix", "#a1aaa4"},
    {"bass", "Bass energy", "#a6bea6"},
    {"kick", "Kick hits", "#d8dabd"},
    {"snare", "Snare hits", "#a8bfcf"},
    {"vocals", "Voice", "#c7b9d9"},
}};

// The event object: "time" and "peakTime" are the time, or 0 when it is NaN
// or not positive; "confidence" and "strength" are the strength limited to
// at most 1, or 0 when it is NaN or not positive.
nlohmann::json event_json(const Event& event);

// The candidate list of one kind: among the first 18000 candidates, those
// with a finite time in [0, duration), a finite strength and 13 finite,
// non-negative shape values whose browser-exact hypot exceeds 1e-8, sorted
// stably by time; strengths clamped to 0..1, times unchanged.
nlohmann::json candidates_json(std::span<const Candidate> candidates, double duration_seconds);

// One lane object; `events` is the document's sorted event list, of which
// the lane keeps those whose lane equals `id`. "stepSeconds" is `step`
// raised to at least 1e-6 (NaN stays NaN).
nlohmann::json lane_json(std::string_view id, std::span<const float> values, std::string_view label,
                         std::string_view color, double step_seconds, std::span<const Event> events);

// What the document is assembled from. The spans must outlive the call.
struct DocumentParts {
  std::array<std::span<const float>, lane_count> lanes;  // in lane_table order
  std::span<const Event> events;                         // sorted by time
  std::span<const Candidate> kick_candidates;
  std::span<const Candidate> snare_candidates;
  double frame_seconds = 0.0;     // the features' frame step
  double duration_seconds = 0.0;  // the features' duration; negative raised to 0, NaN kept
  Settings settings;
};

// The whole document, with its fifteen keys.
nlohmann::json analysis_document(const DocumentParts& parts);

// The text the song cache holds: compact, keys in byte order, floats in
// shortest round-trip form (see sound/settings/json_text.h).
std::string document_text(const nlohmann::json& document);

// Reads document text back into a JSON value. Fails only on text that is
// not JSON; what the value must hold is the timeline reader's business.
qv::Result<nlohmann::json> read_document_text(std::string_view text);

}  // namespace qvsound
