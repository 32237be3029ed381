// CPU models of shared/wgsl/signalLook.wgsl for the light and signal
// effects' pixel tests: the same f32 steps (the platform pow stands in for
// the GPU's, so results agree to a few float steps; the hash is exact).
// Tests only.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "render/node/twin_math.h"

namespace qv::signal::model {

using V3 = std::array<float, 3>;
using Rgba = std::array<float, 4>;

using test::twin::Pixel;

// Every pixel of a `width` x `height` raster as the mean of n x n samples of
// `mark(x, y)` at the pixel centre + ((i, j) + 0.5) / n - 0.5, premultiplied
// by alpha and divided back when `premultiplied`. `flags` (with `supported`
// and `fragile`) is reset before each pixel and read after it; nothing when
// a pixel is not supported.
template <class Flags, class Mark>
std::optional<std::vector<Pixel>> footprint_pixels(size_t width, size_t height, int n, bool premultiplied,
                                                   Flags& flags, Mark&& mark) {
  std::vector<Pixel> out;
  out.reserve(width * height);
  const float fn = static_cast<float>(n), nn = static_cast<float>(n * n);
  for (size_t y = 0; y < height; ++y)
    for (size_t x = 0; x < width; ++x) {
      flags = {};
      Rgba sum{};
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          const float fx = static_cast<float>(x) + 0.5f + (static_cast<float>(i) + 0.5f) / fn - 0.5f;
          const float fy = static_cast<float>(y) + 0.5f + (static_cast<float>(j) + 0.5f) / fn - 0.5f;
          Rgba m = mark(fx, fy);
          if (premultiplied) m = {m[0] * m[3], m[1] * m[3], m[2] * m[3], m[3]};
          for (size_t k = 0; k < 4; ++k) sum[k] = sum[k] + m[k];
        }
      if (!flags.supported) return std::nullopt;
      if (premultiplied) {
        const float a = std::max(sum[3], 0.00001f);
        out.push_back({{sum[0] / a, sum[1] / a, sum[2] / a, sum[3] / nn}, flags.fragile});
      } else {
        out.push_back({{sum[0] / nn, sum[1] / nn, sum[2] / nn, sum[3] / nn}, flags.fragile});
      }
    }
  return out;
}

float luma(V3 c);
// tone = (brightness, contrast, gamma)
float tone(float v, V3 tone);
V3 tone3(V3 c, V3 tone);
// Gain of a display colour over `floor_level`: 1 at the floor, rising with
// its luma to `emissive` (held at 0 or above) at white.
float floor_gain(V3 display, float floor_level, float emissive);
float mask_score(int mode, V3 c, V3 background, float gx, float gy);
// signalHash of shared/wgsl/signalNoise.wgsl, bit for bit.
float hash(float x, float y, float seed);

}  // namespace qv::signal::model
