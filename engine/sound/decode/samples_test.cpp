/*
 * Checks the sample conversions against f32 values bit for bit, with no tolerance. Each row wraps
 * one call in a lambda, and a single loop runs them all and compares bit patterns. The rows favour
 * the ends, the middle and single steps of each range, where the scale chosen by sign and the
 * rounding become visible.
 */
#include "sound/decode/samples.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>

namespace qvsound {
namespace {

using namespace samples;

TEST(Samples, ConvertsEachNativeFormat) {
  struct Row {
    const char* why;
    // A callable without arguments lets inputs of different integer and float types share one
    // table.
    std::function<float()> convert;
    float expected;
  };
  // A power of two, so multiplying by it changes only the exponent and adds no rounding to the
  // expected values.
  const float two_m31 = std::ldexp(1.0f, -31);
  Row rows[] = {
      {"u8 silence", [] { return from_u8(128); }, 0.0f},
      {"u8 top is 127/127", [] { return from_u8(255); }, 1.0f},
      {"u8 bottom is -128/128", [] { return from_u8(0); }, -1.0f},
      {"u8 positive uses the f32 of 1/127", [] { return from_u8(129); }, 0.007874016f},
      {"s8 negative uses 1/128", [] { return from_s8(-64); }, -0.5f},
      {"s8 positive uses 1/127", [] { return from_s8(127); }, 1.0f},
      {"s16 top", [] { return from_s16(32767); }, 1.0f},
      {"s16 bottom", [] { return from_s16(-32768); }, -1.0f},
      {"s16 one step up is the f32 of 1/32767", [] { return from_s16(1); }, 3.0518509e-5f},
      {"s16 one step down is 2^-15", [] { return from_s16(-1); }, -std::ldexp(1.0f, -15)},
      {"u16 middle is silence", [] { return from_u16(32768); }, 0.0f},
      {"u16 bottom", [] { return from_u16(0); }, -1.0f},
      {"u16 top", [] { return from_u16(65535); }, 1.0f},
      {"s24 top sits in the top 24 bits", [] { return from_s24(0x7FFFFF); }, static_cast<float>(0x7FFFFF00) * two_m31},
      {"s24 bottom", [] { return from_s24(-0x800000); }, -1.0f},
      {"s24 one step", [] { return from_s24(1); }, std::ldexp(1.0f, -23)},
      {"u24 middle is silence", [] { return from_u24(0x800000); }, 0.0f},
      {"u24 bottom", [] { return from_u24(0); }, -1.0f},
      {"s32 top rounds to 1 in f32", [] { return from_s32(0x7FFFFFFF); }, 1.0f},
      {"s32 bottom", [] { return from_s32(-2147483647 - 1); }, -1.0f},
      {"u32 middle is silence", [] { return from_u32(0x80000000u); }, 0.0f},
      {"u32 bottom", [] { return from_u32(0); }, -1.0f},
      {"16-bit FLAC: 32767 in the top bits is 1", [] { return from_s32_flac16(32767 << 16); }, 1.0f},
      {"16-bit FLAC: -2^31 is -1", [] { return from_s32_flac16(-2147483647 - 1); }, -1.0f},
      {"24-bit FLAC: the same top-bit sample stays just under 1",
       [] { return from_s32(32767 << 16); }, static_cast<float>(32767 << 16) * two_m31},
      {"f64 rounds to the nearest f32", [] { return from_f64(0.1); }, 0.1f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    // Comparing bits also tells 0.0 from -0.0, which float equality treats as the same.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(r.convert()), std::bit_cast<std::uint32_t>(r.expected));
  }
  // 32767 * 65536 / 2^31 is about 0.99997, while `from_s32_flac16` turns the same input into
  // exactly 1, so the two conversions are not interchangeable.
  EXPECT_LT(from_s32(32767 << 16), 1.0f);
}

}  // namespace
}  // namespace qvsound
