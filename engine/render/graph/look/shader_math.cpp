#include "render/graph/look/shader_math.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace qv::look {

namespace {
constexpr uint32_t inf_bits = 0x7f800000u;
bool is_nan(float v) { return (bits_of(v) & 0x7fffffffu) > inf_bits; }
}  // namespace

uint32_t bits_of(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

float from_bits(uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

float exact_div(float a, float b) {
  const float q = a / b;
  const float inv = 1.0f / b;
  if (!(std::isfinite(q) && std::isfinite(b) && std::isfinite(inv))) return q;
  const float r = std::fma(-q, b, a);
  return std::fma(r, inv, q);
}

float residual_divide(float a, float b) {
  const float q = a / b;
  return q + std::fma(-q, b, a) / b;
}

float residual_divide_fused(float a, float b) {
  const float q = a / b;
  return std::fma(std::fma(-q, b, a), 1.0f / b, q);
}

float reciprocal_divide(float v, float d) {
  const float r = 1.0f / d;
  const float q = std::fma(v, r, 0.0f);
  return std::fma(std::fma(-q, d, v), r, q);
}

float atlas_max_bilinear(const AtlasView& a, float u, float v) {
  auto mix = [](float p, float q, float t) { return p * (1.0f - t) + q * t; };
  const float x = u * static_cast<float>(a.width) - 0.5f, y = v * static_cast<float>(a.height) - 0.5f;
  const float x0 = std::floor(x), y0 = std::floor(y), fx = x - x0, fy = y - y0;
  auto at = [&](float xf, float yf, size_t k) {
    const int ix = std::clamp(static_cast<int>(xf), 0, static_cast<int>(a.width) - 1);
    const int iy = std::clamp(static_cast<int>(yf), 0, static_cast<int>(a.height) - 1);
    return static_cast<float>((*a.pixels)[(static_cast<size_t>(iy) * a.width + static_cast<size_t>(ix)) * 4 + k]) /
           255.0f;
  };
  float best = 0;
  for (size_t k = 0; k < 4; ++k) {
    best = std::max(best, mix(mix(at(x0, y0, k), at(x0 + 1, y0, k), fx),
                              mix(at(x0, y0 + 1, k), at(x0 + 1, y0 + 1, k), fx), fy));
  }
  return best;
}

float repro_pow(float x, float e) {
  if (e == 1.0f) return x;
  if (x <= 0.0f) return e == 0.0f ? 1.0f : 0.0f;
  if (x == 1.0f || e == 0.0f) return 1.0f;
  const uint32_t bits = bits_of(x);
  if (bits > inf_bits) return x;
  if (bits == inf_bits) return e > 0.0f ? x : 0.0f;
  int n = 0;
  float m = 0;
  if ((bits >> 23) == 0) {
    const uint32_t scaled = bits_of(static_cast<float>(bits) * f32(2.350988701644575e-38));
    n = static_cast<int>(scaled >> 23) - 127 - 24;
    m = from_bits((scaled & 0x007fffffu) | 0x3f800000u);
  } else {
    n = static_cast<int>(bits >> 23) - 127;
    m = from_bits((bits & 0x007fffffu) | 0x3f800000u);
  }
  if (m > f32(1.4142135623730951)) {
    m = m * 0.5f;
    n = n + 1;
  }
  const float z = exact_div(m - 1.0f, m + 1.0f);
  const float z2 = z * z;
  float p = f32(1.0 / 15.0);
  p = p * z2 + f32(1.0 / 13.0);
  p = p * z2 + f32(1.0 / 11.0);
  p = p * z2 + f32(1.0 / 9.0);
  p = p * z2 + f32(1.0 / 7.0);
  p = p * z2 + f32(1.0 / 5.0);
  p = p * z2 + f32(1.0 / 3.0);
  p = p * z2 + 1.0f;
  const float log2x = static_cast<float>(n) + ((2.0f * z) * p) * f32(1.4426950408889634);
  const float q = log2x * e;
  if (is_nan(q)) return q;
  if (q < -126.0f) return 0.0f;
  if (q >= 128.0f) return from_bits(inf_bits);
  const float w = std::floor(q);
  const float t = (q - w) * f32(0.6931471805599453);
  float s = f32(1.0 / 3628800.0);
  s = s * t + f32(1.0 / 362880.0);
  s = s * t + f32(1.0 / 40320.0);
  s = s * t + f32(1.0 / 5040.0);
  s = s * t + f32(1.0 / 720.0);
  s = s * t + f32(1.0 / 120.0);
  s = s * t + f32(1.0 / 24.0);
  s = s * t + f32(1.0 / 6.0);
  s = s * t + 0.5f;
  s = s * t + 1.0f;
  s = s * t + 1.0f;
  const int wi = static_cast<int>(w);
  if (wi < -126) {
    return (s * from_bits(static_cast<uint32_t>(wi + 126 + 127) << 23)) * f32(1.1754943508222875e-38);
  }
  return s * from_bits(static_cast<uint32_t>(wi + 127) << 23);
}

float repro_sin(float x0) {
  const float turns = std::nearbyint(x0 * f32(0.15915494309189535));
  float x = std::fma(-turns, f32(6.2831854820251465), x0);
  x = std::fma(-turns, f32(-1.7484555314767395e-7), x);
  if (x > f32(1.5707963267948966)) x = (f32(3.1415927410125732) - x) - f32(8.742277657383697e-8);
  if (x < f32(-1.5707963267948966)) x = (f32(-3.1415927410125732) - x) + f32(8.742277657383697e-8);
  const float z = x * x;
  float p = f32(-1.6059043836821615e-10);
  p = std::fma(p, z, f32(2.505210838544172e-8));
  p = std::fma(p, z, f32(-2.7557319223985893e-6));
  p = std::fma(p, z, f32(1.984126984126984e-4));
  p = std::fma(p, z, f32(-8.333333333333333e-3));
  p = std::fma(p, z, f32(0.16666666666666666));
  return std::fma(-(x * z), p, x);
}

float seeded_noise_xy(float x, float y, float seed) {
  const float s = std::fma(seed, f32(37.719), std::fma(y, f32(78.233), std::fma(x, f32(12.9898), 0.0f)));
  const float v = std::fma(repro_sin(s), f32(43758.5453), 0.0f);
  return v - std::floor(v);
}

float round_half(float v) {
  const uint32_t bits = bits_of(v);
  const uint32_t mag = bits & 0x7fffffffu;
  if (mag > inf_bits) return v;
  if (mag >= 0x477ff000u) return from_bits((bits & 0x80000000u) | inf_bits);
  if (mag < 0x38800000u) return std::nearbyint(v * 16777216.0f) * f32(5.9604644775390625e-8);
  return from_bits((bits + 0xfffu + ((bits >> 13) & 1u)) & 0xffffe000u);
}

}  // namespace qv::look
