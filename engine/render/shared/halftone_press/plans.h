// The halftone press's smoothing and bloom plans (a reduction factor, a
// radius and 33 Gaussian weights by distance in texels), the packing of
// weights for the shaders, and the ink-set code.
//
// Pure functions; any thread; none fails.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <nlohmann/json.hpp>

namespace qv::shared::halftone_press {

struct BlurPlan {
  double radius = 0;                // a whole number 0 to 32
  std::array<double, 33> weights{};  // index = distance in texels; w0 + 2 (w1 + ... + w32) = 1
  uint32_t k = 1;                   // reduction factor
};

// Smoothing of sigma `s` source pixels: below 0.3 (or not finite, or
// negative) no smoothing; else k = clamp(floor(s / 2.5), 1, 8), the Gaussian
// of s / k at the reduced size, radius min(ceil(3 sigma), 32).
BlurPlan blur_plan(double s);

// The ink bloom of input x (pixel scale x ink glow): k = 2 from x = 2, the
// Gaussian of x / k.
BlurPlan glow_plan(double x);

// Up to 36 weights in order, the rest 0: the shaders' nine vec4.
std::array<double, 36> pack_weights(std::span<const double> weights);

// "one" 0, "process" 1, "benday" 2, "light" 3, "bulbs" 4; any other value 0.
double ink_code(const nlohmann::json* value);

}  // namespace qv::shared::halftone_press
