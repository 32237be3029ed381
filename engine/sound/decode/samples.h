// Conversion of decoded integer and float samples to f32, one rule per
// native sample format. Integers become f32 first, then are scaled by an f32
// constant; compile with exact floating point (no contraction).
#pragma once

#include <cstdint>

namespace qvsound::samples {

inline constexpr float inv_127 = 1.0f / 127.0f;
inline constexpr float inv_128 = 1.0f / 128.0f;
inline constexpr float inv_32767 = 1.0f / 32767.0f;
inline constexpr float inv_32768 = 1.0f / 32768.0f;
inline constexpr float inv_2_31 = 1.0f / 2147483648.0f;

inline float from_s8(std::int8_t s) { return static_cast<float>(s) * (s < 0 ? inv_128 : inv_127); }
inline float from_u8(std::uint8_t u) { return from_s8(static_cast<std::int8_t>(static_cast<int>(u) - 128)); }

inline float from_s16(std::int16_t s) { return static_cast<float>(s) * (s < 0 ? inv_32768 : inv_32767); }
inline float from_u16(std::uint16_t u) { return from_s16(static_cast<std::int16_t>(static_cast<int>(u) - 32768)); }

// A 24-bit sample in the low 24 bits (sign-extended or not; the top byte is ignored).
inline float from_s24(std::int32_t s) {
  return static_cast<float>(static_cast<std::int32_t>(static_cast<std::uint32_t>(s) << 8)) * inv_2_31;
}
inline float from_u24(std::uint32_t u) {
  return from_s24(static_cast<std::int32_t>((u & 0xFFFFFFu) - 0x800000u));
}

inline float from_s32(std::int32_t s) { return static_cast<float>(s) * inv_2_31; }
inline float from_u32(std::uint32_t u) { return from_s32(static_cast<std::int32_t>(u - 0x80000000u)); }

// FLAC tracks of at most 16 bits per sample carry their sample in the top 16 bits.
inline float from_s32_flac16(std::int32_t s) { return from_s16(static_cast<std::int16_t>(s >> 16)); }

inline float from_f64(double d) { return static_cast<float>(d); }

}  // namespace qvsound::samples
