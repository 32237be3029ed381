// Script number helpers: the studio script's rounding, Math.min/Math.max,
// numeric sort and percentile, and the saturating conversions of floats to
// counts and indices used across the song analysis.
//
// Pure functions, any thread. sorted/quantile allocate their sorted copy.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <type_traits>
#include <vector>

namespace qvsound::js {

// Script round: floor(x), plus 1 when x - floor(x) >= 0.5 (ties go up, also
// for negative x). Non-finite x comes back unchanged.
inline double round(double x) {
  if (!std::isfinite(x)) return x;
  const double f = std::floor(x);
  return (x - f >= 0.5) ? f + 1.0 : f;
}

// Script Math.min / Math.max of two values: NaN if either is NaN; between
// zeros of opposite sign min gives -0 and max gives +0.
inline double min(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  if (a == 0.0 && b == 0.0) return std::signbit(a) ? a : b;
  return b < a ? b : a;
}
inline double max(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  if (a == 0.0 && b == 0.0) return std::signbit(a) ? b : a;
  return b > a ? b : a;
}

// Script `v || 0` for numbers: 0 when v is zero (either sign) or NaN.
inline double or_zero(double v) { return (v == 0.0 || std::isnan(v)) ? 0.0 : v; }

// Saturating conversion to an integer type: NaN gives 0, values beyond the
// type's range give its nearest end (so negatives give 0 for unsigned types),
// anything else is truncated toward zero.
template <class T>
T saturate(double v) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  if (std::isnan(v)) return T{0};
  // 2^digits is exact in f64 for every integer type; min() is -2^digits or 0.
  constexpr double top = [] {
    double t = 1.0;
    for (int i = 0; i < std::numeric_limits<T>::digits; ++i) t *= 2.0;
    return t;
  }();
  constexpr double bottom = static_cast<double>(std::numeric_limits<T>::min());
  if (v >= top) return std::numeric_limits<T>::max();
  if (v <= bottom) return std::numeric_limits<T>::min();
  return static_cast<T>(v);
}
inline std::int64_t to_i64(double v) { return saturate<std::int64_t>(v); }
inline std::uint64_t to_u64(double v) { return saturate<std::uint64_t>(v); }
inline std::size_t to_index(double v) { return saturate<std::size_t>(v); }

// Frames in `seconds` at `frame_seconds` per frame: script round of the
// quotient, converted to a signed count with saturation.
inline std::int64_t window_length(double seconds, double frame_seconds) {
  return to_i64(round(seconds / frame_seconds));
}

// The studio's numeric sort (comparator a - b): values widened to f64 and
// sorted ascending, stably; -0 and +0 are equal and keep their order, and a
// NaN compares as neither less nor greater than anything.
std::vector<double> sorted(std::span<const double> values);
std::vector<double> sorted(std::span<const float> values);
std::vector<double> sorted(std::initializer_list<double> values);

// Element floor(q * (n - 1)) of sorted(values), with the script fallback of
// 0 for a missing element, a zero or a NaN. Empty input gives 0.
double quantile(std::span<const double> values, double q);
double quantile(std::span<const float> values, double q);
double quantile(std::initializer_list<double> values, double q);

}  // namespace qvsound::js
