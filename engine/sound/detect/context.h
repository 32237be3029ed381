// Private to the detect module: the working values every detection step
// shares, and the script-rule range helpers the steps are written with.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "sound/filters/filters.h"
#include "sound/hpss/hpss.h"
#include "sound/jsmath/script.h"
#include "sound/onsets/onset_evidence.h"
#include "sound/onsets/spectral_rise.h"
#include "sound/onsets/stable_order.h"
#include "sound/records/records.h"

namespace qvsound::detect {

inline constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf_value = std::numeric_limits<double>::infinity();

// Everything read-only; made once per detect_features call.
struct Context {
  const detector::Features* features = nullptr;
  const Spectral* spectral = nullptr;
  const Hpss* hpss = nullptr;  // set only when the separation is in use (5 frames or more)
  detector::Config config;
  std::vector<Band> bands;
  std::int64_t n = 0;  // envelope frames
  double dt = 0.0;     // envelope frame seconds
  double kick_threshold = 0.0;
  double snare_threshold = 0.0;
  double kick_gap = 0.0;
  double snare_gap = 0.0;
  std::vector<float> kick_curve;  // per HPSS frame; empty without the separation
  std::vector<float> low_perc;    // per HPSS frame; empty without the separation
  double low_perc_ref = 0.0;
  double q95_80_220 = 0.0;
  double q95_30_100 = 0.0;
  double flux_ref = 0.0;
  double flux_median = 0.0;
  double flux_mad = 0.0;

  std::span<const float> band(std::size_t k) const { return features->bands[k]; }
  std::int64_t frames(double seconds) const { return js::window_length(seconds, dt); }
};

inline std::int64_t size_of(std::span<const float> v) { return static_cast<std::int64_t>(v.size()); }

// v[j], NaN outside the series.
inline double at(std::span<const float> v, std::int64_t j) {
  return (j >= 0 && j < size_of(v)) ? static_cast<double>(v[static_cast<std::size_t>(j)]) : nan_value;
}

// Script max (min) starting from `start` over v[lo ... hi], both ends
// included; NaN wins. An empty range gives `start`.
inline double range_max(std::span<const float> v, std::int64_t lo, std::int64_t hi, double start = 0.0) {
  double acc = start;
  for (std::int64_t j = lo; j <= hi; ++j) acc = js::max(acc, at(v, j));
  return acc;
}
inline double range_min(std::span<const float> v, std::int64_t lo, std::int64_t hi, double start = inf_value) {
  double acc = start;
  for (std::int64_t j = lo; j <= hi; ++j) acc = js::min(acc, at(v, j));
  return acc;
}

// Script min from +inf over the slice v[a ... b), clipped to the series.
inline double slice_min(std::span<const float> v, std::int64_t a, std::int64_t b) {
  double acc = inf_value;
  const std::int64_t end = std::min(b, size_of(v));
  for (std::int64_t j = std::max<std::int64_t>(a, 0); j < end; ++j) acc = js::min(acc, at(v, j));
  return acc;
}

// Sum over v[lo ... hi] divided by max(count, 1).
inline double range_mean(std::span<const float> v, std::int64_t lo, std::int64_t hi) {
  double sum = 0.0;
  std::int64_t count = 0;
  for (std::int64_t j = lo; j <= hi; ++j) {
    sum += at(v, j);
    ++count;
  }
  return sum / static_cast<double>(std::max<std::int64_t>(count, 1));
}

// Clamp to 0 ... 1; NaN stays NaN.
inline double clamp01(double x) {
  if (x < 0.0) return 0.0;
  if (x > 1.0) return 1.0;
  return x;
}

inline std::int64_t clamp_index(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  return std::max(lo, std::min(v, hi));
}

// Stable order by a "goes before" test that need not be a strict weak order.
template <class T, class Before>
void stable_order(std::vector<T>& items, Before before) {
  order::stable_sort_by(items, before);
}

inline void order_by_time(std::vector<Hit>& hits) {
  stable_order(hits, [](const Hit& a, const Hit& b) { return a.time < b.time; });
}

// Whether some hit of `hits` has |h.time - t| < gap (strictly) or <= gap.
inline bool any_within(std::span<const Hit> hits, double t, double gap) {
  for (const Hit& h : hits) {
    if (std::abs(h.time - t) < gap) return true;
  }
  return false;
}
inline bool any_within_inclusive(std::span<const Hit> hits, double t, double gap) {
  for (const Hit& h : hits) {
    if (std::abs(h.time - t) <= gap) return true;
  }
  return false;
}

// HPSS frame of a time: clamp(script round(time / h), 0, F - 1).
inline std::int64_t hpss_frame(const Hpss& hpss, double time) {
  const auto f = static_cast<std::int64_t>(hpss.frames);
  return clamp_index(js::to_i64(js::round(time / hpss.frame_seconds)), 0, f - 1);
}

// The band set, thresholds, gaps and separation statistics of one call.
// Keeps pointers to the inputs, which must outlive it. The band envelopes
// are made on `workers` threads.
Context make_context(const detector::Features& features, const Spectral& spectral, const Hpss* hpss,
                     const detector::Config& config, unsigned workers = 1);

// The band hit picker on envelope `k` at `threshold`.
std::vector<Hit> pick_hits(const Context& c, std::size_t k, double threshold);

}  // namespace qvsound::detect
