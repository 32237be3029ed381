// Measures the kick and snare detector applies to band envelopes and hit
// lists: the rise of a band above its running floor, the attack of one hit,
// robust statistics, shape similarity, minimum spacing of hits, and the
// lane signals sampled from a detection result.
//
// Pure functions on the caller's thread; f64 arithmetic with the script
// rules of the studio (script round, Math.min/Math.max, saturating counts).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sound/records/records.h"

namespace qvsound {

struct Band {
  std::vector<float> rise;      // above `floor`, never negative
  std::vector<float> floor;     // running minimum
  std::vector<float> strength;  // rise over the local loudness level
  double reference = 1e-4;      // 98th percentile, at least 1e-4
};

struct AttackProfile {
  std::uint64_t peak = 0;  // frame of the highest value near the hit
  double height = 1e-8;    // peak minus local median, at least 1e-8
  double width_ms = 0.0;   // energy-weighted attack width
  double tail = 0.0;       // RMS excess shortly after the peak, relative to the peak
};

struct MedianMad {
  double median = 0.0;
  double mad = 0.0;
};

struct SignalSample {
  double level = 0.0;  // bass level
  double kick = 0.0;   // decaying kick signal
  double snare = 0.0;  // decaying snare signal
};

// frame_seconds: positive and finite (0.01 in the system).
Band band_envelope(std::span<const float> values, double frame_seconds, double floor_ratio);

// index below values.size(); an index beyond it gives a default profile.
AttackProfile attack_profile(std::span<const float> values, std::uint64_t index, double frame_seconds);

// Median and median absolute deviation, upper middle elements, IEEE total
// order. Empty input gives (0, 0).
MedianMad median_mad(std::span<const float> values);

// dot(a, b) over a's length (an index beyond b reads NaN) divided by
// (hypot(a) * hypot(b) + 1e-10).
double cosine(std::span<const double> a, std::span<const double> b);

// Keeps the most confident of hits closer than `gap` seconds; the result is
// in ascending time.
std::vector<Hit> keep_spaced(std::vector<Hit> hits, double gap);

// Bass level and the decaying kick and snare signals at `time` seconds;
// zeros outside [0, duration).
SignalSample sample_signals(const Detected& detected, double time);

}  // namespace qvsound
