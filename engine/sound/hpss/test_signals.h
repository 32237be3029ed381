// Synthetic test signals shared by the sound-analysis tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvsound::testsig {

inline std::vector<float> silence(std::size_t n) { return std::vector<float>(n, 0.0f); }

inline std::vector<float> sine(std::size_t n, double hz, double amp, double rate) {
  std::vector<float> x(n);
  // The phase comes from i itself, so no error builds up over a long signal.
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(amp * std::sin(6.283185307179586 * hz * i / rate));
  return x;
}

// One-sample clicks every `period` samples, starting at `first`.
inline std::vector<float> clicks(std::size_t n, std::size_t first, std::size_t period, float amp) {
  std::vector<float> x(n, 0.0f);
  // With n = 10, first = 2 and period = 3 this sets samples 2, 5 and 8. period must be at least 1,
  // or i never advances.
  for (std::size_t i = first; i < n; i += period) x[i] = amp;
  return x;
}

// Deterministic white noise in [-amp, amp].
inline std::vector<float> noise(std::size_t n, double amp, std::uint32_t seed) {
  std::vector<float> x(n);
  std::uint32_t s = seed;
  for (std::size_t i = 0; i < n; ++i) {
    s = s * 1664525u + 1013904223u;
    // s >> 8 keeps the upper 24 bits; over 2^23 they lie in [0, 2), and less 1 in [-1, 1).
    x[i] = static_cast<float>(amp * ((static_cast<double>(s >> 8) / 8388608.0) - 1.0));
  }
  return x;
}

// Mixes x in from sample `at` and drops what runs past the end: four samples at 8 in a buffer of
// 10 change 8 and 9.
inline void add(std::vector<float>& into, const std::vector<float>& x, std::size_t at = 0) {
  for (std::size_t i = 0; i < x.size() && at + i < into.size(); ++i) into[at + i] += x[i];
}

}  // namespace qvsound::testsig
