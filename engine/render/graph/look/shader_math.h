// The CPU twin of the reproducible shader arithmetic in
// shared/wgsl/reproducibleMath.wgsl, shared/wgsl/half.wgsl and
// shared/wgsl/seededNoise.wgsl: the same f32
// steps in the same order, fused exactly where the shaders call fma(), so
// that each function returns the bits the shaders compute. Built without
// contraction (EXACT_FP). Pure functions; none fails.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::look {

// Quotient corrected by one fused residual step; the plain quotient when
// it, b or 1 / b is not finite.
float exact_div(float a, float b);
// The quotients of shared/wgsl/divide.wgsl: q = a / b, then q + (a - q b) / b;
// q = a / b, then fma(a - q b, 1 / b, q); and with r = 1 / d, q = v r, then
// fma(v - q d, r, q).
float residual_divide(float a, float b);
float residual_divide_fused(float a, float b);
float reciprocal_divide(float v, float d);

// An RGBA8 picture held elsewhere, rows from the top.
struct AtlasView {
  const std::vector<uint8_t>* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
};
// The largest channel of a bilinear read of `a` at (u, v) in 0..1, texel
// centres at half steps and edges clamped, as a filtering sampler reads an
// rgba8unorm glyph atlas.
float atlas_max_bilinear(const AtlasView& a, float u, float v);
// x^e by log2 and exp series (no fused steps).
float repro_pow(float x, float e);
// sin(x) by turn reduction, fold and fused Horner series.
float repro_sin(float x);
// seededNoiseXY: fract(repro_sin(seed * 37.719 + (y * 78.233 + x * 12.9898))
// * 43758.5453), each step fused or rounded once; fract(v) is v - floor(v).
float seeded_noise_xy(float x, float y, float seed);
// Nearest binary16 value (ties to even) kept in f32.
float round_half(float v);

// The nearest f32 of a literal's f64 value, as WGSL types its constants.
constexpr float f32(double v) { return static_cast<float>(v); }

uint32_t bits_of(float v);
float from_bits(uint32_t bits);

}  // namespace qv::look
