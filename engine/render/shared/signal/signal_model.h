// CPU models of shared/wgsl/signalLook.wgsl for the light and signal
// effects' pixel tests: the same f32 steps (the platform pow stands in for
// the GPU's, so results agree to a few float steps; the hash is exact).
// Tests only.
#pragma once

#include <array>

namespace qv::signal::model {

using V3 = std::array<float, 3>;

float luma(V3 c);
// tone = (brightness, contrast, gamma)
float tone(float v, V3 tone);
V3 tone3(V3 c, V3 tone);
float mask_score(int mode, V3 c, V3 background, float gx, float gy);
// signalHash of shared/wgsl/signalNoise.wgsl, bit for bit.
float hash(float x, float y, float seed);

}  // namespace qv::signal::model
