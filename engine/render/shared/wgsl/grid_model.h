// Test support only: never include this from library code.
//
// CPU twin of grid.wgsl's tone curve for the effects' CPU twins: the same f32
// steps (the platform pow stands in for the GPU's).
#pragma once

#include <algorithm>
#include <cmath>

#include "render/node/twin_math.h"

namespace qv::test::twin {

// gridToneCurve: brightness and contrast in percent, clamped to 0..1.
inline float grid_tone_curve(float lum, float brightness, float contrast, float gamma) {
  float v = std::pow(clampf(lum, 0, 1), 1.0f / std::max(gamma, 0.0001f));
  v = (v - 0.5f) * (1.0f + contrast / 100.0f) + 0.5f;
  v = v + brightness / 100.0f;
  return clampf(v, 0, 1);
}

}  // namespace qv::test::twin
