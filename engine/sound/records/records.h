// Detection records: the values kick and snare detection hands between its
// steps and to the analysis pipeline, and the numbering of the seven band
// envelopes by which every detection step addresses them.
//
// Plain values with no behaviour of their own; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sound/filters/filters.h"

namespace qvsound {

// Band envelopes of the features, by index.
inline constexpr std::size_t band_count = detector::BAND_COUNT;
inline constexpr std::size_t band_kick = 0;         // kick_low ... kick_high, the lowest kick band (tag 0)
inline constexpr std::size_t band_body = 1;         // body_low ... body_high (100 ... 250 Hz)
inline constexpr std::size_t band_snare = 2;        // band-pass at snare_center, Q 3
inline constexpr std::size_t band_noise = 3;        // 3000 ... 6000 Hz
inline constexpr std::size_t band_kick_40_140 = 4;  // kick band, tag 1
inline constexpr std::size_t band_kick_60_180 = 5;  // kick band, tag 2
inline constexpr std::size_t band_kick_80_220 = 6;  // kick band, tag 3; also the picker's transient check

// The tag (0 ... 3) of a kick band in low-band reason texts; -1 for the
// bands that carry no kick tag.
constexpr int kick_band_tag(std::size_t band) {
  switch (band) {
    case band_kick: return 0;
    case band_kick_40_140: return 1;
    case band_kick_60_180: return 2;
    case band_kick_80_220: return 3;
    default: return -1;
  }
}

// Reason texts: which detector path produced a hit.
inline constexpr std::string_view reason_low_band_pulse = "low-band pulse";
inline constexpr std::string_view reason_low_bands_prefix = "low bands ";  // followed by the tag digits
inline constexpr std::string_view reason_hpss_kick = "hpss percussive kick";
inline constexpr std::string_view reason_mid_band_noise = "mid-band + noise onset";
inline constexpr std::string_view reason_body_noise = "body + noise onset";
inline constexpr std::string_view reason_hpss_snare = "hpss 3-band snare";
inline constexpr std::string_view reason_matching_snare = "matching snare shell and noise";
inline constexpr std::string_view reason_burst_snare = "noise burst like this track's snares";

// "low bands " and the digits of the tags set in `tag_mask` (bit t for tag
// t, t = 0 ... 3), ascending, without separators: tags 0, 1 and 3 give
// "low bands 013". Bits above 3 are ignored.
std::string low_bands_reason(std::uint8_t tag_mask);

// Body width of the percussive three-band snares, in milliseconds.
inline constexpr double hpss_snare_body_ms = 32.0;

// One kick or snare hit.
struct Hit {
  std::optional<std::uint64_t> frame;  // envelope frame of the peak; none for hits made from noise bursts
  std::optional<double> body_ms;       // width of the confirming noise attack; snares only
  std::string reason;                  // one of the reason texts above
  double time = 0.0;                   // onset, seconds, never negative
  double strength = 0.0;               // 0 ... 1, loudness relative to its band
  double confidence = 0.0;             // 0 ... 1, clarity of the hit
  double lag = std::numeric_limits<double>::quiet_NaN();  // seconds to 75 % of the rise; NaN when not measured
};

// Candidate kinds; the same number selects the onset-shape kind.
inline constexpr std::uint8_t candidate_kind_kick = 0;
inline constexpr std::uint8_t candidate_kind_snare = 1;

// Length of a candidate's onset shape that the document keeps.
inline constexpr std::size_t candidate_shape_size = 13;

// One detection candidate.
struct Candidate {
  std::vector<double> shape;  // onset shape at the candidate's time
  double time = 0.0;          // seconds, the hit's time
  double strength = 0.0;      // the hit's strength
};

// One detected hit as the pipeline lists it and the document writes it.
struct Event {
  std::string id;         // "kick-<n>" or "snare-<n>"
  std::string lane;       // "kick" or "snare"
  double time = 0.0;      // seconds
  double strength = 0.0;
};

// The result of kick and snare detection.
struct Detected {
  std::vector<float> bass;                  // bass level lane, 0 ... 1, one per envelope frame
  std::vector<Hit> kicks;                   // ascending time, no two closer than the kick gap
  std::vector<Hit> snares;                  // ascending time, no two closer than the snare gap
  std::vector<Candidate> kick_candidates;
  std::vector<Candidate> snare_candidates;
  detector::Config config;                  // the configuration used
  double frame_seconds = 0.0;               // envelope frame length of the features (0.01 s)
  double duration_seconds = 0.0;            // song length of the features
};

}  // namespace qvsound
