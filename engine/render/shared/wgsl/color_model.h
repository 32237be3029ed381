// Test support only: never include this from library code.
//
// CPU twin of color.wgsl for the effects' CPU twins: the sRGB transfer curve
// and its inverse in f32, per channel as the shaders apply them (the platform
// pow stands in for the GPU's). A twin that clamps or floors its input first
// does so before calling these, as its shader does.
#pragma once

#include <array>
#include <cmath>

namespace qv::test::twin {

inline float encode_display(float v) {
  return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}
inline float decode_display(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

inline std::array<float, 3> encode_display3(const std::array<float, 3>& c) {
  return {encode_display(c[0]), encode_display(c[1]), encode_display(c[2])};
}
inline std::array<float, 3> decode_display3(const std::array<float, 3>& c) {
  return {decode_display(c[0]), decode_display(c[1]), decode_display(c[2])};
}

// encode_display3 / decode_display3 when `display` (a profile that works on
// display-encoded values), else `c` as it is.
inline std::array<float, 3> encode_display3_if(bool display, const std::array<float, 3>& c) {
  return display ? encode_display3(c) : c;
}
inline std::array<float, 3> decode_display3_if(bool display, const std::array<float, 3>& c) {
  return display ? decode_display3(c) : c;
}

}  // namespace qv::test::twin
