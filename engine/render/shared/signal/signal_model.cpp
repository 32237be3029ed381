/*
 * Recomputes on the CPU the tone curve, highlight gain, placement scores and noise hash for pixel
 * tests. Results depend only on the arguments, and the order of the float steps is part of the
 * result.
 */
#include "render/shared/signal/signal_model.h"

#include <algorithm>
#include <cmath>

#include "render/graph/look/shader_math.h"
#include "render/node/twin_math.h"

namespace qv::signal::model {

using test::twin::clampf;
using test::twin::mixf;

float luma(V3 c) { return test::twin::luminance(c); }

float tone(float v, V3 t) {
  float g = std::clamp(v, 0.0f, 1.0f);
  // Gamma 1 skips pow, so it adds no rounding; the lower bound keeps gamma 0 from dividing by
  // zero.
  if (t[2] != 1.0f) g = std::pow(g, 1.0f / std::max(t[2], 0.0001f));
  // Contrast pivots on 0.5 before brightness shifts: 0.6 at contrast 50 and brightness 10 gives
  // 0.65, then 0.75.
  return std::clamp((g - 0.5f) * (1.0f + t[1] / 100.0f) + 0.5f + t[0] / 100.0f, 0.0f, 1.0f);
}

V3 tone3(V3 c, V3 t) { return {tone(c[0], t), tone(c[1], t), tone(c[2], t)}; }

float floor_gain(V3 display, float floor_level, float emissive) {
  const float t = clampf((luma(display) - floor_level) / std::max(1.0f - floor_level, look::f32(0.001)), 0, 1);
  return mixf(1.0f, std::max(emissive, 0.0f), t);
}

float mask_score(int mode, V3 c, V3 bg, float gx, float gy) {
  const float lum = luma(c);
  switch (mode) {
    case 5: return std::clamp(std::sqrt(gx * gx + gy * gy) * 4.0f, 0.0f, 1.0f);
    case 4: {
      const float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
      return mx > 0.001f ? (mx - mn) / mx : 0.0f;
    }
    case 3: return 1.0f - std::fabs(lum - 0.5f) * 2.0f;
    case 2: return 1.0f - lum;
    case 1: return lum;
    default: {
      const float dx = c[0] - bg[0], dy = c[1] - bg[1], dz = c[2] - bg[2];
      // Black and white lie sqrt(3) apart, so the division scales the distance to about 1.
      return std::clamp(std::sqrt(dx * dx + dy * dy + dz * dz) / 1.732f, 0.0f, 1.0f);
    }
  }
}

float hash(float x, float y, float seed) {
  // The nesting fixes where rounding happens; the large multiplier below would magnify the
  // difference of another grouping.
  const float s = std::fma(x, 12.9898f, std::fma(y, 78.233f, seed * 37.719f));
  const float v = look::repro_sin(s) * 43758.5453f;
  return v - std::floor(v);
}

}  // namespace qv::signal::model
