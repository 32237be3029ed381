// Test support only: never include this from library code.
//
// CPU twin of documentSample.wgsl for the effects' CPU twins: the same f32
// steps, reading a picture of `size` held row by row.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::test::twin {

// documentSample(src, (x, y), scale): (x, y) is the pixel as the caller
// rounded it; at scale 1 its texel, otherwise the bilinear mix of the four
// texels around its centre mapped by `scale`, edges clamped.
inline V4 document_sample(const std::vector<V4>& px, Size size, float x, float y, float scale) {
  if (scale == 1.0f) return texel_at(px, size, static_cast<int>(x), static_cast<int>(y));
  const float qx = (x + 0.5f) * scale - 0.5f, qy = (y + 0.5f) * scale - 0.5f;
  const int ax = static_cast<int>(std::floor(qx)), ay = static_cast<int>(std::floor(qy));
  const float fx = fractf(qx), fy = fractf(qy);
  const V4 t00 = texel_at(px, size, ax, ay), t10 = texel_at(px, size, ax + 1, ay);
  const V4 t01 = texel_at(px, size, ax, ay + 1), t11 = texel_at(px, size, ax + 1, ay + 1);
  V4 out;
  for (size_t i = 0; i < 4; ++i) out[i] = mixf(mixf(t00[i], t10[i], fx), mixf(t01[i], t11[i], fx), fy);
  return out;
}

}  // namespace qv::test::twin
