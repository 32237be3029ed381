// Test support only: never include this from library code.
//
// How the effects' CPU twins place and average the sub-samples of a fine
// program (n x n per output pixel, n from the pixel scale), as the shaders do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "render/gpu/gpu.h"

namespace qv::test {

// Offset of sub-sample k of n x n from the pixel centre.
inline std::array<float, 2> subsample_offset(int k, int n) {
  return {(static_cast<float>(k % n) + 0.5f) / static_cast<float>(n) - 0.5f,
          (static_cast<float>(k / n) + 0.5f) / static_cast<float>(n) - 0.5f};
}

// Every output pixel as the mean of `mark` at its n x n sub-samples. `flags`
// is the twin's own record: its `fragile` is cleared before each pixel and
// read after it, its `supported` read after each pixel (nothing when false).
template <class Pixel, class Flags, class Mark>
std::optional<std::vector<Pixel>> averaged_pixels(Size size, int n, Flags& flags, Mark&& mark) {
  std::vector<Pixel> out(static_cast<size_t>(size.width) * size.height);
  for (uint32_t y = 0; y < size.height; ++y) {
    for (uint32_t x = 0; x < size.width; ++x) {
      flags.fragile = false;
      std::array<float, 4> sum{};
      for (int k = 0; k < n * n; ++k) {
        const auto [ox, oy] = subsample_offset(k, n);
        const auto v = mark(static_cast<float>(x) + 0.5f + ox, static_cast<float>(y) + 0.5f + oy);
        for (size_t i = 0; i < 4; ++i) sum[i] += v[i];
      }
      if (!flags.supported) return std::nullopt;
      Pixel& px = out[static_cast<size_t>(y) * size.width + x];
      for (size_t i = 0; i < 4; ++i) px.rgba[i] = sum[i] / static_cast<float>(n * n);
      px.fragile = flags.fragile;
    }
  }
  return out;
}

}  // namespace qv::test
