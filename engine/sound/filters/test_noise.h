// Test and benchmark support only: never include this from library code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvsound::testing {

// `n` samples of white noise in [-1, 1) from a xorshift32 of `seed` (not 0);
// the same seed gives the same samples everywhere.
inline std::vector<float> noise(std::size_t n, std::uint32_t seed) {
  std::vector<float> v(n);
  std::uint32_t x = seed;
  for (auto& s : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s = static_cast<float>(x >> 8) / 8388608.0f - 1.0f;
  }
  return v;
}

}  // namespace qvsound::testing
