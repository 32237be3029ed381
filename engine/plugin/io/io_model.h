// CPU model of the I/O programs, step for step, for the tests.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

#include "plugin/io/frame.h"

namespace qv::io_model {

inline uint32_t bits(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  return u;
}
inline float from_bits(uint32_t u) {
  float v;
  std::memcpy(&v, &u, 4);
  return v;
}

// The exponent is rebased from 15 to 127, hence the 112: 0x3c00 has exponent 15, which becomes 127
// and gives 1.0. Exponent 0 holds subnormals, counted in steps of 2^-24, and signed zeros.
inline float half_to_float(uint16_t h) {
  const uint32_t sign = uint32_t{h & 0x8000u} << 16;
  const uint32_t exp = (h >> 10) & 0x1f;
  const uint32_t man = h & 0x3ff;
  if (exp == 0) {
    const float v = std::ldexp(static_cast<float>(man), -24);
    return sign ? -v : v;
  }
  // The mantissa bits are carried over, so a NaN stays a NaN and does not collapse into infinity.
  if (exp == 31) return from_bits(sign | 0x7f800000u | (man << 13));
  return from_bits(sign | ((exp + 112) << 23) | (man << 13));
}

// Nearest half, ties to even.
inline uint16_t float_to_half(float v) {
  const uint32_t u = bits(v);
  const uint16_t sign = static_cast<uint16_t>((u >> 16) & 0x8000u);
  const uint32_t m = u & 0x7fffffffu;
  if (m > 0x7f800000u) return static_cast<uint16_t>(sign | 0x7e00u);
  // 0x477ff000 is 65520, midway between the largest half, 65504, and 65536. The tie goes to even,
  // which here means infinity.
  if (m >= 0x477ff000u) return static_cast<uint16_t>(sign | 0x7c00u);
  // Below 2^-14 halves are evenly spaced by 2^-24, so scaling by 2^24 turns rounding into counting
  // steps. A count of 1024 spills into the exponent field and is exactly the smallest normal half,
  // 0x0400.
  if (m < 0x38800000u) {
    const float units = std::fabs(v) * 16777216.0f;
    float whole = std::floor(units);
    const float fraction = units - whole;
    if (fraction > 0.5f || (fraction == 0.5f && static_cast<uint32_t>(whole) % 2 == 1)) whole += 1.0f;
    return static_cast<uint16_t>(sign | static_cast<uint16_t>(whole));
  }
  // Drops 13 mantissa bits. The carry happens when the dropped part is above 0x1000, or equal to
  // it with an odd last kept bit: 0x3f801000 goes down to 0x3f800000, while 0x3f803000 goes up to
  // 0x3f804000.
  const uint32_t r = (m + 0xfffu + ((m >> 13) & 1u)) & 0xffffe000u;
  return static_cast<uint16_t>(sign | (((r >> 23) - 112) << 10) | ((r >> 13) & 0x3ffu));
}

// The shader's round_half.
inline float round_half(float v) {
  // Takes the same branches as `float_to_half` but stays in float bits, so a NaN keeps its payload
  // here. The thresholds of the two functions must stay equal.
  const uint32_t u = bits(v);
  const uint32_t sign = u & 0x80000000u;
  const uint32_t m = u & 0x7fffffffu;
  if (m > 0x7f800000u) return v;
  if (m >= 0x477ff000u) return from_bits(sign | 0x7f800000u);
  if (m < 0x38800000u) {
    const float units = std::fabs(v) * 16777216.0f;
    const float whole = std::floor(units);
    const float fraction = units - whole;
    float r = whole;
    if (fraction > 0.5f || (fraction == 0.5f && static_cast<uint32_t>(whole) % 2 == 1)) r = whole + 1.0f;
    return from_bits(sign | bits(r / 16777216.0f));
  }
  return from_bits(sign | ((m + 0xfffu + ((m >> 13) & 1u)) & 0xffffe000u));
}

// fmax and fmin return the other operand when one is NaN, so without the early return a NaN would
// come out as `lo`.
inline float clamp_keep_nan(float v, float lo, float hi) {
  if (std::isnan(v)) return v;
  return std::fmin(std::fmax(v, lo), hi);
}

inline float srgb_to_linear(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Takes unclamped input, unlike `srgb_to_linear`: -0.2 falls in the linear part and gives about
// -0.0155, and values above 1 follow the curve upward. The floor matters because pow of a negative
// base with exponent 2.4 is NaN.
inline float srgb_decode_out(float v) {
  const float base = std::fmax(v + 0.055f, 0.0f) / 1.055f;
  return v <= 0.04045f ? v / 12.92f : std::pow(base, 2.4f);
}

inline uint32_t u(double v) { return blocks::to_uint32(v); }

// The read pass for the pixel (x, y) of the working picture.
inline std::array<float, 4> read_pixel(std::span<const uint32_t> words, const IoParams& p, uint32_t x, uint32_t y) {
  const uint32_t width = u(p.width), height = u(p.height);
  // Coordinates past the edge read the last pixel. Width and height must be at least 1, since the
  // subtraction is unsigned.
  const uint32_t px = std::min(x, width - 1), py = std::min(y, height - 1);
  const uint32_t row = u(p.flip) != 0 ? height - 1 - py : py;
  const uint32_t flags = u(p.format_flags);
  std::array<float, 4> c{};
  if (flags & io_half_floats) {
    const uint32_t o = u(p.base_u32) + row * u(p.stride_u32) + px * 2;
    c = {half_to_float(static_cast<uint16_t>(words[o] & 0xffff)), half_to_float(static_cast<uint16_t>(words[o] >> 16)),
         half_to_float(static_cast<uint16_t>(words[o + 1] & 0xffff)),
         half_to_float(static_cast<uint16_t>(words[o + 1] >> 16))};
  } else {
    const uint32_t o = u(p.base_u32) + row * u(p.stride_u32) + px * 4;
    c = {from_bits(words[o]), from_bits(words[o + 1]), from_bits(words[o + 2]), from_bits(words[o + 3])};
  }
  // Order 1 swaps the first and third channels, order 2 moves a leading alpha to the end, and 0
  // and 3 are taken as RGBA.
  if ((flags & 3) == 1) c = {c[2], c[1], c[0], c[3]};
  if ((flags & 3) == 2) c = {c[1], c[2], c[3], c[0]};
  // A NaN gain also becomes 0 here, because fmax prefers the number.
  const float gain = std::fmax(static_cast<float>(p.light), 0.0f);
  std::array<float, 4> out{};
  const uint32_t transfer = u(p.transfer);
  // HDR applies the gain before the clamp and so stays within 65504. The other transfers apply it
  // afterwards, so a large gain can pass the half range and round to infinity.
  for (int i = 0; i < 3; ++i) {
    if (transfer == 2)
      out[i] = clamp_keep_nan(c[i] * gain, -65504.0f, 65504.0f);
    else if (transfer == 1)
      out[i] = clamp_keep_nan(c[i], 0.0f, 1.0f) * gain;
    else
      out[i] = srgb_to_linear(clamp_keep_nan(c[i], 0.0f, 1.0f)) * gain;
  }
  out[3] = transfer == 2 ? clamp_keep_nan(c[3], -65504.0f, 65504.0f) : clamp_keep_nan(c[3], 0.0f, 1.0f);
  for (float& v : out) v = round_half(v);
  return out;
}

// The write pass: host row y, column x from `picture` (RGBA floats, row major).
inline void write_pixel(std::span<const float> picture, std::span<uint32_t> words, const IoParams& p, uint32_t x,
                        uint32_t y) {
  const uint32_t width = u(p.width), height = u(p.height);
  // Here y counts host rows and the picture row is mirrored: with height 3 and flip set, host row
  // 0 takes picture row 2.
  const uint32_t row = u(p.flip) != 0 ? height - 1 - y : y;
  std::array<float, 4> c{};
  for (int i = 0; i < 4; ++i) c[i] = picture[(size_t{row} * width + x) * 4 + i];
  if (u(p.transfer) == 1)
    for (int i = 0; i < 3; ++i) c[i] = srgb_decode_out(c[i]);
  const uint32_t flags = u(p.format_flags);
  if ((flags & 3) == 1) c = {c[2], c[1], c[0], c[3]};
  // Undoes the read's rotation by putting alpha back in front; the swap for order 1 is its own
  // inverse.
  if ((flags & 3) == 2) c = {c[3], c[0], c[1], c[2]};
  if (flags & io_half_floats) {
    const uint32_t o = u(p.base_u32) + y * u(p.stride_u32) + x * 2;
    uint16_t h[4];
    // An out-of-range value becomes 65504 with its sign instead of infinity. The full float branch
    // stores its bits without a clamp.
    for (int i = 0; i < 4; ++i) h[i] = float_to_half(clamp_keep_nan(c[i], -65504.0f, 65504.0f));
    words[o] = h[0] | (uint32_t{h[1]} << 16);
    words[o + 1] = h[2] | (uint32_t{h[3]} << 16);
  } else {
    const uint32_t o = u(p.base_u32) + y * u(p.stride_u32) + x * 4;
    for (int i = 0; i < 4; ++i) words[o + i] = bits(c[i]);
  }
}

}  // namespace qv::io_model
