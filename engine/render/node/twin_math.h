// Test support only: never include this from library code.
//
// The WGSL built-ins the effects' CPU twins use, in f32 as the shaders
// compute them (built with EXACT_FP, so nothing is contracted).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/graph/look/shader_math.h"
#include "render/shared/motion/motion_model.h"
#include "render/uniform/block.h"

namespace qv::test {

// The nearest binary16 value (ties to even), as an rgba16float target keeps it.
inline float half(float v) { return look::round_half(v); }

// The binary16 value toward zero, as this GPU writes a blended or drawn
// value into an rgba16float target.
inline float half_toward_zero(float v) {
  if (std::fabs(v) < 0x1p-14f) return std::trunc(v * 0x1p24f) * 0x1p-24f;
  return look::from_bits(look::bits_of(v) & ~0x1fffu);
}

}  // namespace qv::test

namespace qv::test::twin {

using qv::test::half;
using qv::test::half_toward_zero;

// The nearest f32 of a literal, as WGSL types its constants.
using look::f32;

using V2 = std::array<float, 2>;
using V3 = std::array<float, 3>;
using V4 = std::array<float, 4>;

// A position or offset with named coordinates.
struct Point {
  float x = 0, y = 0;
};

// One pixel of a twin's answer; the comparison skips a fragile one.
struct Pixel {
  std::array<float, 4> rgba{};
  bool fragile = false;
};

inline V4 f4(const blocks::V4& c) {
  return {static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z), static_cast<float>(c.w)};
}
inline Point f2(const blocks::V2& c) { return {static_cast<float>(c.x), static_cast<float>(c.y)}; }
inline V3 rgb(const V4& c) { return {c[0], c[1], c[2]}; }
inline V3 rgb(const V3& c) { return c; }
inline float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
inline float mixf(float a, float b, float t) { return a * (1.0f - t) + b * t; }
inline V3 mix3(const V3& a, const V3& b, float t) { return {mixf(a[0], b[0], t), mixf(a[1], b[1], t), mixf(a[2], b[2], t)}; }
inline V3 scale3(const V3& a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
inline V3 clamp3(const V3& a, float lo, float hi) { return {clampf(a[0], lo, hi), clampf(a[1], lo, hi), clampf(a[2], lo, hi)}; }
inline float fractf(float x) { return x - std::floor(x); }
inline V4 half4(const V4& c) { return {half(c[0]), half(c[1]), half(c[2]), half(c[3])}; }
inline float smoothstepf(float e0, float e1, float x) {
  const float t = clampf((x - e0) / (e1 - e0), 0, 1);
  return t * t * (3.0f - 2.0f * t);
}
// Rec. 709 relative luminance, as the colour module sums it.
inline float luminance(const V3& c) { return c[0] * 0.2126f + c[1] * 0.7152f + c[2] * 0.0722f; }
// The gain every effect ends with: more of it where the colour is light.
inline V3 emissive(const V3& c, float gain) { return scale3(c, mixf(1.0f, std::max(gain, 0.0f), clampf(luminance(c), 0, 1))); }

// The state `k` steps after `x0` of the generator s -> 1664525 s + 1013904223
// (mod 2^32), as a shader stepping it k times holds it; log2(k) squarings.
inline uint32_t lcg_at(uint32_t x0, uint32_t k) {
  uint32_t mul = 1, add = 0, step_mul = 1664525u, step_add = 1013904223u;
  for (uint32_t n = k; n > 0; n >>= 1) {
    if (n & 1u) {
      mul *= step_mul;
      add = add * step_mul + step_add;
    }
    step_add = (step_mul + 1u) * step_add;
    step_mul *= step_mul;
  }
  return mul * x0 + add;
}

// The texel (x, y) of a picture of `size` held row by row, clamped into it;
// a picture with no texels reads transparent black.
inline V4 texel_at(std::span<const V4> px, Size size, int x, int y) {
  if (size.width == 0 || size.height == 0) return {};
  x = std::clamp(x, 0, static_cast<int>(size.width) - 1);
  y = std::clamp(y, 0, static_cast<int>(size.height) - 1);
  return px[static_cast<size_t>(y) * size.width + static_cast<size_t>(x)];
}

// movesFeatures of `read(x, y)` (a colour, with or without alpha), with the
// edge (when `edge`) from the four reads `d` away:
// clamp(length(left - right, top - bottom) x 2.6, 0, 1) of their display luma.
template <class Read>
motion::model::Features moves_features_at(Read&& read, float x, float y, float d, bool edge) {
  namespace mm = motion::model;
  float e = 0;
  if (edge) {
    auto luma = [&](float ax, float ay) { return mm::moves_luma(rgb(read(ax, ay))); };
    const float gx = luma(x - d, y) - luma(x + d, y), gy = luma(x, y - d) - luma(x, y + d);
    e = clampf(std::sqrt(gx * gx + gy * gy) * 2.6f, 0, 1);
  }
  return mm::moves_features(rgb(read(x, y)), e);
}

// Every pixel of a `width` x `height` output from `ctx.pixel(x, y)` at the
// pixel centres; `ctx.flags` (the motion model's record) is cleared before
// each pixel and read after it. Nothing when the model meets a case it does
// not cover.
template <class Pixel, class Ctx>
std::optional<std::vector<Pixel>> each_pixel(uint32_t width, uint32_t height, Ctx& ctx) {
  std::vector<Pixel> out(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      ctx.flags.fragile = false;
      Pixel& px = out[static_cast<size_t>(y) * width + x];
      px.rgba = ctx.pixel(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
      if (!ctx.flags.supported) return std::nullopt;
      px.fragile = ctx.flags.fragile;
    }
  }
  return out;
}

}  // namespace qv::test::twin
