// CPU model of the passes' shaders for the pixel tests: the same steps in
// f32, binary16 conversion, and pictures read with the linear sampler's
// bilinear, clamp-to-edge rule. Test-only.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "render/graph/passes/passes.h"

namespace qv::passes_model {

using Px = std::array<float, 4>;

// ---- binary16 ------------------------------------------------------------------

inline uint16_t to_half(float f) {
  // The bits are split into a sign, already moved to its binary16 position, and a magnitude, so
  // each range below can be picked with integer compares on the magnitude.
  uint32_t x;
  std::memcpy(&x, &f, 4);
  const uint32_t sign = (x >> 16) & 0x8000u;
  const uint32_t mag = x & 0x7fffffffu;
  if (mag > 0x7f800000u) return static_cast<uint16_t>(sign | 0x7e00u);
  if (mag >= 0x477ff000u) return static_cast<uint16_t>(sign | 0x7c00u);  // 65520 and above
  if (mag < 0x38800000u) {                                              // below 2^-14: subnormal grid
    float a;
    std::memcpy(&a, &mag, 4);
    // Scaling by 2^24 makes one subnormal step equal to 1, and nearbyint rounds in the current
    // rounding mode, ties to even by default. A value just under 2^-14 can round up to 1024, which
    // is 0x400, the correct pattern for the smallest normal number.
    return static_cast<uint16_t>(sign | static_cast<uint32_t>(std::nearbyint(a * 16777216.0f)));
  }
  // Rounds to nearest, ties to even, before 13 bits are dropped. An exact tie of 0x1000 carries
  // only when the lowest kept bit is 1. A carry out of the mantissa moves into the exponent, which
  // is the wanted result.
  const uint32_t rounded = mag + 0xfffu + ((mag >> 13) & 1u);
  // Subtracting 112 << 23 changes the exponent bias from 127 to 15. For 1.0f, 0x3f800000 becomes
  // 0x07800000, and the shift gives 0x3c00.
  return static_cast<uint16_t>(sign | ((rounded - 0x38000000u) >> 13));
}

inline float from_half(uint16_t h) {
  const uint32_t sign = (h & 0x8000u) << 16;
  const uint32_t e = (h >> 10) & 0x1fu;
  const uint32_t m = h & 0x3ffu;
  float v;
  if (e == 0) {
    // Zero and subnormals have no implicit leading bit, so the value is m steps of 2^-24.
    v = std::ldexp(static_cast<float>(m), -24);
  } else if (e == 31) {
    v = m ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
  } else {
    // The implicit bit makes the mantissa an integer from 1024 to 2047. For 0x3c00, e is 15 and m
    // is 0, giving 1024 * 2^-10 = 1.
    v = std::ldexp(static_cast<float>(m | 0x400u), static_cast<int>(e) - 25);
  }
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  // The sign is set in the bits rather than by multiplying, so negative zero keeps its sign.
  bits |= sign;
  std::memcpy(&v, &bits, 4);
  return v;
}

// Rounds to the nearest binary16 value, as storing to a half-float target and reading back would.
// Magnitudes of 65520 and above come back as infinity.
inline float r16(float v) { return from_half(to_half(v)); }

// One binary16 step at the magnitude of `v`.
inline float half_step(float v) {
  const float a = std::fabs(v);
  // Below 2^-14 the spacing stays at 2^-24. Returning here also keeps zero away from ilogb. At 1.0
  // the line below gives 2^-10.
  if (a < 6.103515625e-05f) return 5.9604644775390625e-08f;
  return std::ldexp(1.0f, std::ilogb(a) - 10);
}

// ---- pictures --------------------------------------------------------------------

struct Picture {
  // Pixels are stored row by row, and px must hold w * h entries. Both sides must be at least 1,
  // or the clamp range in at() is empty.
  uint32_t w = 0, h = 0;
  std::vector<Px> px;
  Px at(int x, int y) const {
    x = std::clamp(x, 0, static_cast<int>(w) - 1);
    y = std::clamp(y, 0, static_cast<int>(h) - 1);
    return px[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
  }
  // Bilinear, clamp to edge, as the linear sampler reads it.
  Px sample(float u, float v) const {
    // Texel centres lie at (i + 0.5) / w, so subtracting 0.5 puts them on whole numbers. With w =
    // 4, u = 0.5 gives 1.5, halfway between texels 1 and 2.
    const float tx = u * static_cast<float>(w) - 0.5f;
    const float ty = v * static_cast<float>(h) - 0.5f;
    // floor is needed because a plain int cast rounds toward zero. At u = 0, tx is -0.5, so the
    // pair is texels -1 and 0, and at() clamps both to the edge texel.
    const float x0 = std::floor(tx), y0 = std::floor(ty);
    const float fx = tx - x0, fy = ty - y0;
    const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
    Px a = at(ix, iy), b = at(ix + 1, iy), c = at(ix, iy + 1), d = at(ix + 1, iy + 1);
    Px out;
    for (int i = 0; i < 4; ++i) {
      const float top = a[i] + (b[i] - a[i]) * fx;
      const float bottom = c[i] + (d[i] - c[i]) * fx;
      out[i] = top + (bottom - top) * fy;
    }
    return out;
  }
};

// Deterministic values, already on the binary16 grid.
inline Picture make_picture(uint32_t w, uint32_t h, const std::function<Px(uint32_t, uint32_t)>& f) {
  Picture p{w, h, {}};
  // Rows are filled from the top with x running fastest, the order Picture::at indexes.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      Px v = f(x, y);
      for (float& c : v) c = r16(c);
      p.px.push_back(v);
    }
  return p;
}

// Depends on its arguments alone, so a picture built from it is the same on every run. The
// products wrap modulo 2^32, and the low 16 bits give a value from 0 to 1, both ends included.
inline float hash01(uint32_t x, uint32_t y, uint32_t salt) {
  uint32_t n = x * 73856093u ^ y * 19349663u ^ salt * 83492791u;
  n = (n ^ (n >> 13)) * 1274126177u;
  n ^= n >> 16;
  return static_cast<float>(n & 0xffffu) / 65535.0f;
}

// ---- CPU model of the shaders ------------------------------------------------------

using V3 = std::array<float, 3>;

inline float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// This form returns exactly a at t = 0 and exactly b at t = 1 for finite inputs, which a + (b - a)
// * t does not guarantee.
inline float mixf(float a, float b, float t) { return a * (1.0f - t) + b * t; }
// Smoothstep with zero slope at both ends. e0 and e1 must differ, since their difference is the
// divisor.
inline float smooth(float e0, float e1, float x) {
  const float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}
inline float luminance(float r, float g, float b) { return r * 0.2126f + g * 0.7152f + b * 0.0722f; }
// Linear to sRGB. The linear branch also takes zero and negative values, so pow gets a positive
// base.
inline float encode(float v) {
  if (v <= 0.0031308f) return 12.92f * v;
  return 1.055f * std::pow(v, static_cast<float>(1.0 / 2.4)) - 0.055f;
}

// Multiply for the lower half of cs, screen for the upper half. Both branches return cb at cs =
// 0.5, so there is no jump.
inline float hard_light(float cb, float cs) {
  const float s2 = 2.0f * cs;
  return cs <= 0.5f ? cb * s2 : cb + (s2 - 1.0f) - cb * (s2 - 1.0f);
}
// The order of the tests decides the corner: cb = 0 with cs = 1 gives 0, not 1. Otherwise cb =
// 0.25 and cs = 0.5 give 0.5.
inline float dodge(float cb, float cs) {
  if (cb <= 0) return 0;
  if (cs >= 1) return 1;
  return std::min(1.0f, cb / std::max(0.000001f, 1.0f - cs));
}
// Mirror of dodge: cb = 1 wins over cs = 0 and gives 1. For cb = 0.75 and cs = 0.5 the result is 1
// - 0.25 / 0.5 = 0.5.
inline float burn(float cb, float cs) {
  if (cb >= 1) return 1;
  if (cs <= 0) return 0;
  return 1.0f - std::min(1.0f, (1.0f - cb) / std::max(0.000001f, cs));
}
inline float soft_light(float cb, float cs) {
  // The polynomial and the square root meet at cb = 0.25, where both give 0.5.
  const float d = cb <= 0.25f ? ((16.0f * cb - 12.0f) * cb + 4.0f) * cb : std::sqrt(cb);
  const float s2 = 2.0f * cs;
  return cs <= 0.5f ? cb - (1.0f - s2) * cb * (1.0f - cb) : cb + (s2 - 1.0f) * (d - cb);
}

// Blends one channel of backdrop b with source s at coverage c. Modes 1 to 3 work on unclamped
// values, so results above 1 survive. Mode 0 and codes above 12 are a plain mix.
inline float blend1(uint32_t mode, float b, float s, float c) {
  switch (mode) {
    case 1: return b + s * c;
    case 2: {
      const float w = s * c;
      // Clamping the factor on b keeps bright values from turning negative: b = 2 and w = 3 give 2
      // + 3 - 2 = 3, where an unclamped product would give -1.
      return b + w - b * clamp01(w);
    }
    case 3: return mixf(b, b * s, c);
    default: break;
  }
  if (mode < 4 || mode > 12) return mixf(b, s, c);
  // These formulas expect inputs from 0 to 1. The final mix still uses the unclamped b, so zero
  // coverage leaves a bright backdrop as it was.
  const float cb = clamp01(b), cs = clamp01(s);
  float r = 0;
  switch (mode) {
    // Overlay is hard light with the arguments swapped, so the backdrop picks the branch.
    case 4: r = hard_light(cs, cb); break;
    case 5: r = std::min(cb, cs); break;
    case 6: r = std::max(cb, cs); break;
    case 7: r = dodge(cb, cs); break;
    case 8: r = burn(cb, cs); break;
    case 9: r = hard_light(cb, cs); break;
    case 10: r = soft_light(cb, cs); break;
    case 11: r = std::fabs(cb - cs); break;
    default: r = cb + cs - 2.0f * cb * cs; break;
  }
  return mixf(b, r, c);
}

inline float display_luma(const Picture& p, float u, float v) {
  Px c = p.sample(u, v);
  return encode(clamp01(luminance(c[0], c[1], c[2])));
}

inline float tone_mask(uint32_t appears, float l, float softness) {
  // The half width of the ramps runs from 0.05 to 0.5 as softness goes from 0 to 1, so the edges
  // given to smooth stay apart. At softness 0.25 it is 0.1625, and case 1 rises from 0.4375 to
  // 0.7625.
  const float s = 0.05f + softness * 0.45f;
  switch (appears) {
    case 1: return smooth(0.6f - s, 0.6f + s, l);
    case 2: return smooth(0.25f - s, 0.25f + s, l) * (1.0f - smooth(0.75f - s, 0.75f + s, l));
    case 3: return 1.0f - smooth(0.4f - s, 0.4f + s, l);
    default: return 1.0f;
  }
}

inline float edge_mask(const Picture& input, float u, float v, float softness) {
  // The sampling distance grows from one texel at softness 0 to four at softness 1.
  const float dx = (1.0f / static_cast<float>(input.w)) * (1.0f + 3.0f * softness);
  const float dy = (1.0f / static_cast<float>(input.h)) * (1.0f + 3.0f * softness);
  auto L = [&](float ox, float oy) { return display_luma(input, u + ox, v + oy); };
  const float tl = L(-dx, -dy), t = L(0, -dy), tr = L(dx, -dy), l = L(-dx, 0), r = L(dx, 0), bl = L(-dx, dy),
              b = L(0, dy), br = L(dx, dy);
  // Sobel gradients over display luma. A full black-to-white vertical step gives gx = 4, above the
  // upper limit, so the mask is 1. A step of 0.4 gives 1.6, the middle of the ramp, and a mask of
  // 0.5.
  const float gx = (tr + 2.0f * r + br) - (tl + 2.0f * l + bl);
  const float gy = (bl + 2.0f * b + br) - (tl + 2.0f * t + tr);
  return smooth(0.8f, 2.4f, std::sqrt(gx * gx + gy * gy));
}

inline Px mix_model(const Picture& input, const Picture& fx, const qv::MixSettings& s, uint32_t x, uint32_t y) {
  const Px base = input.at(x, y), f = fx.at(x, y);
  const float u = (x + 0.5f) / input.w, v = (y + 0.5f) / input.h;
  const float softness = static_cast<float>(s.softness);
  // The mask is read from the input picture, not from the effect, so the effect cannot change
  // where it applies.
  const float mask = s.appears == 4 ? edge_mask(input, u, v, softness)
                                    : tone_mask(s.appears, encode(clamp01(luminance(base[0], base[1], base[2]))),
                                                softness);
  const float weight = clamp01(static_cast<float>(s.opacity)) * mask;
  Px out;
  // Mode 0 mixes all four channels by weight, so effect alpha is carried across instead of acting
  // as coverage. The other modes multiply it into the coverage and keep the larger alpha.
  if (s.mode == 0) {
    for (int i = 0; i < 4; ++i) out[i] = mixf(base[i], f[i], weight);
    return out;
  }
  const float coverage = clamp01(f[3] * weight);
  for (int i = 0; i < 3; ++i) out[i] = blend1(s.mode, base[i], f[i], coverage);
  out[3] = std::max(base[3], coverage);
  return out;
}

inline Px composite_model(const Picture& base_pic, const Picture& layer_pic, const qv::Placement& pl, uint32_t x,
                   uint32_t y) {
  // The base sets the output size. The layer is read by normalized coordinates, so its size may
  // differ.
  const Px base = base_pic.at(x, y);
  const float u = (x + 0.5f) / base_pic.w, v = (y + 0.5f) / base_pic.h;
  float lu = u, lv = v, cover = 1;
  if (pl.plane) {
    const auto p = qv::composite_params(pl);
    auto f = [](double d) { return static_cast<float>(d); };
    // The rows h0 to h2 form a homography from frame to layer coordinates, and their w lanes hold
    // a depth row evaluated at the projected point. Values are narrowed to float first so the
    // arithmetic runs in f32.
    const float w = f(p.h2.x) * u + f(p.h2.y) * v + f(p.h2.z);
    const float px = (f(p.h0.x) * u + f(p.h0.y) * v + f(p.h0.z)) / w;
    const float py = (f(p.h1.x) * u + f(p.h1.y) * v + f(p.h1.z)) / w;
    const float depth = f(p.h0.w) * px + f(p.h1.w) * py + f(p.h2.w);
    const bool inside = px >= 0 && px <= 1 && py >= 0 && py <= 1;
    // The inside test uses px and py before they are clamped; afterwards every finite point would
    // pass. Points with w at or below 0 are rejected as well.
    cover = (w > 0 && depth > 0.01f && inside) ? 1.0f : 0.0f;
    lu = clamp01(px);
    lv = clamp01(py);
  }
  Px sampled = layer_pic.sample(lu, lv);
  // Alpha is zeroed too, so coverage becomes 0 and blend1 returns the base channel for finite
  // values.
  for (float& c : sampled) c *= cover;
  const float gain = static_cast<float>(pl.gain);
  const float coverage = clamp01(sampled[3] * static_cast<float>(pl.opacity));
  Px out;
  // Gain scales colour but not coverage: with gain 2, opacity 0.5 and alpha 1, the colour doubles
  // while coverage stays 0.5.
  for (int i = 0; i < 3; ++i) out[i] = blend1(pl.mode, base[i], sampled[i] * gain, coverage);
  out[3] = std::max(base[3], coverage);
  return out;
}

inline V3 tone_curve(const Px& sampled, const qv::blocks::ToneParams& t) {
  V3 m;
  for (int i = 0; i < 3; ++i) {
    float v = std::max(sampled[i], 0.0f);
    if (t.curve > 0.5) {
      v = v * std::exp2(static_cast<float>(t.exposure));
      // Lift fades out as v nears 1. With lift 0.1, 0.5 becomes 0.55, while 1 and above are
      // unchanged.
      v = v + static_cast<float>(t.lift) * (1.0f - clamp01(v));
      v = clamp01(v * (2.51f * v + 0.03f) / (v * (2.43f * v + 0.59f) + 0.14f));
    } else {
      v = clamp01(v);
    }
    m[i] = v;
  }
  const float contrast = static_cast<float>(t.contrast), saturation = static_cast<float>(t.saturation);
  // Contrast pivots on 0.18, which stays fixed. A factor of 1.3 takes 0 to -0.054, and such values
  // are clamped after saturation, not before.
  if (contrast != 1.0f)
    for (float& c : m) c = (c - 0.18f) * contrast + 0.18f;
  if (saturation != 1.0f) {
    const float l = luminance(m[0], m[1], m[2]);
    for (float& c : m) c = mixf(l, c, saturation);
  }
  for (float& c : m) c = clamp01(c);
  return m;
}

inline Px tonemap_model(const Picture& src, const qv::blocks::ToneParams& t, uint32_t vw, uint32_t vh, uint32_t x,
                 uint32_t y) {
  const float u = (x + 0.5f) / vw, v = (y + 0.5f) / vh;
  const float sx = u * static_cast<float>(t.fitScale.x) + static_cast<float>(t.fitBias.x);
  const float sy = v * static_cast<float>(t.fitScale.y) + static_cast<float>(t.fitBias.y);
  // Points outside the source are the bars around the fitted picture. They are opaque black unless
  // the output is transparent without a checker.
  if (sx < 0 || sx > 1 || sy < 0 || sy > 1) {
    if (t.transparent > 0.5 && t.checker < 0.5) return {0, 0, 0, 0};
    return {0, 0, 0, 1};
  }
  const int n = std::max(static_cast<int>(std::floor(t.taps + 0.5)), 1);
  Px sampled{0, 0, 0, 0};
  if (n == 1) {
    sampled = src.sample(sx, sy);
  } else {
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        // Taps sit at the centres of an n by n grid over one pixel's footprint. For n = 2 the
        // offsets are -0.25 and +0.25 of its width.
        const float ox = ((i + 0.5f) / n - 0.5f) * static_cast<float>(t.footprint.x);
        const float oy = ((j + 0.5f) / n - 0.5f) * static_cast<float>(t.footprint.y);
        Px s = src.sample(clamp01(sx + ox), clamp01(sy + oy));
        for (int c = 0; c < 4; ++c) sampled[c] += s[c];
      }
    // Averaging happens before the tone curve, so the curve sees the filtered linear value.
    for (float& c : sampled) c /= static_cast<float>(n * n);
  }
  const V3 d = tone_curve(sampled, t);
  if (t.transparent <= 0.5) return {encode(d[0]), encode(d[1]), encode(d[2]), 1};
  const float a = clamp01(sampled[3]);
  // Alpha is raised to the brightest channel so the division below stays within 1. With a = 0.2
  // and colour (0.5, 0.25, 0), lifted is 0.5 and the ratios are (1, 0.5, 0). Below 0.002 nothing
  // is divided and the pixel is empty.
  const float lifted = std::max(a, std::max(d[0], std::max(d[1], d[2])));
  V3 ink{0, 0, 0};
  float coverage = 0;
  if (lifted >= 0.002f) {
    for (int i = 0; i < 3; ++i) ink[i] = encode(clamp01(d[i] / lifted));
    coverage = lifted;
  }
  if (t.checker > 0.5) {
    const float cx = std::floor((u * static_cast<float>(t.viewSize.x)) / static_cast<float>(t.checker));
    const float cy = std::floor((v * static_cast<float>(t.viewSize.y)) / static_cast<float>(t.checker));
    const float shade = (static_cast<int>(cx) + static_cast<int>(cy)) % 2 == 0 ? 1.0f : 0.8f;
    // ink is already encoded, so this mix over the checker happens in display values, not linear
    // light.
    return {shade * (1 - coverage) + ink[0] * coverage, shade * (1 - coverage) + ink[1] * coverage,
            shade * (1 - coverage) + ink[2] * coverage, 1};
  }
  return {ink[0], ink[1], ink[2], coverage};
}

}  // namespace qv::passes_model
