/*
 * Pins the frame checks with tables of made-up addresses, which the validator handles only as
 * numbers. One test fixes the error texts and which check wins when several would fail; another
 * fixes strides, lengths and overlap at the exact borders. The last covers the comparison of
 * uniform blocks.
 */
#include "plugin/io/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace qv {
namespace {

// One call of the validator with the result it must give; why names the row when an expectation
// fails.
struct Case {
  const char* why;
  uintptr_t in;
  uint64_t row_in;
  uintptr_t out;
  uint64_t row_out;
  uint32_t width;
  uint32_t height;
  int32_t transfer;
  const char* error;  // null: valid
};

const void* at(uintptr_t a) { return reinterpret_cast<const void*>(a); }

TEST(ValidateFloatFrame, ChecksRunInOrder) {
  // Both are multiples of 4, so adding 1 or 2 in a row is what breaks the alignment.
  constexpr uintptr_t a = 0x10000;
  constexpr uintptr_t b = 0x80000;
  // In the overflow rows the stride is 2^62 - 4 floats. Four strides give 2^64 - 16, which still
  // fits, and the last row's 16 floats reach 2^64, so the addition is what overflows. In the 2^61
  // row two strides of 2^60 plus 4 floats pass the overflow check but not the limit.
  const Case cases[] = {
      {"null input", 0, 64, b, 64, 4, 2, 0, "null input or output buffer pointer"},
      {"null output, also zero size: the pointer check comes first", a, 64, 0, 64, 0, 0, 9,
       "null input or output buffer pointer"},
      {"zero width", a, 64, b, 64, 0, 2, 0, "frame width and height must be non-zero"},
      {"zero height before misalignment", a + 2, 64, b, 64, 4, 0, 0, "frame width and height must be non-zero"},
      {"misaligned input", a + 2, 64, b, 64, 4, 2, 0, "input and output float pointers must be 4-byte aligned"},
      {"misaligned output before bad row bytes", a, 66, b + 1, 64, 4, 2, 0,
       "input and output float pointers must be 4-byte aligned"},
      {"row bytes not a multiple of 4", a, 66, b, 64, 4, 2, 0, "row_bytes_in and row_bytes_out must be multiples of 4"},
      {"output row bytes short", a, 64, b, 60, 4, 2, 0, "row stride is smaller than width * 16 bytes"},
      {"input row bytes short before transfer", a, 48, b, 64, 4, 2, 7, "row stride is smaller than width * 16 bytes"},
      {"input span overflows", a, 0xfffffffffffffff0ull, b, 64, 4, 5, 0, "input buffer size overflows"},
      {"output span overflows", a, 64, b, 0xfffffffffffffff0ull, 4, 5, 0, "output buffer size overflows"},
      {"span of 2^61 floats", a, uint64_t{1} << 62, b, 64, 1, 3, 0, "buffer size exceeds address space limit"},
      {"transfer 3", a, 64, b, 64, 4, 2, 3, "unknown transfer mode 3"},
      {"transfer -1 prints as unsigned", a, 64, b, 64, 4, 2, -1, "unknown transfer mode 4294967295"},
      {"display", a, 64, b, 64, 4, 2, 0, nullptr},
      {"HDR with wide rows", a, 128, b, 96, 4, 2, 2, nullptr},
  };
  for (const Case& c : cases) {
    auto r = validate_float_frame(at(c.in), c.row_in, at(c.out), c.row_out, c.width, c.height, c.transfer, 0);
    if (c.error) {
      // Stops the test here, since the message below exists only for a failed result.
      ASSERT_FALSE(r.ok()) << c.why;
      EXPECT_EQ(r.message(), c.error) << c.why;
    } else {
      EXPECT_TRUE(r.ok()) << c.why << ": " << (r.ok() ? "" : r.message());
    }
  }
}

TEST(ValidateFloatFrame, LayoutAndOverlap) {
  // The input covers 0x1000 up to, not including, 0x11c0. Offset 444 is where its last float
  // starts, so that output shares four bytes with it; offset 448 shares none. The row-order codes
  // 1, 0, 2 and -1 show that only 1 means bottom first.
  struct Row {
    const char* why;
    uintptr_t out;
    int32_t row_order;
    bool bottom_first;
    bool overlap;
  };
  // Input at 0x1000, 3 rows of 160 bytes, spanning 4 x 8 + 40 x 2 = 112 floats = 448 bytes.
  const Row rows[] = {
      {"disjoint", 0x2000, 1, true, false},
      {"output starts at the input's last byte", 0x1000 + 444, 0, false, true},
      {"output starts right after the input span", 0x1000 + 448, 2, false, false},
      {"output below, reaching into the input", 0x1000 - 16, -1, false, true},
  };
  for (const Row& r : rows) {
    // Output rows of 128 bytes are exactly 8 pixels wide, without padding: 32 x 3 = 96 floats.
    auto f = validate_float_frame(at(0x1000), 160, at(r.out), 128, 8, 3, 1, r.row_order);
    ASSERT_TRUE(f.ok()) << r.why;
    EXPECT_EQ(f->in_stride, 40u);
    EXPECT_EQ(f->out_stride, 32u);
    EXPECT_EQ(f->in_len, 112u);
    EXPECT_EQ(f->out_len, 96u);
    EXPECT_EQ(f->transfer, Transfer{Transfer::linear});
    EXPECT_EQ(f->bottom_first, r.bottom_first) << r.why;
    EXPECT_EQ(f->overlap, r.overlap) << r.why;
  }
}

TEST(IoParams, SameParamsComparesLightAsFloat) {
  IoParams a;
  a.width = 5;
  a.height = 3;
  a.light = 1;
  IoParams b = a;
  EXPECT_TRUE(same_io_params(a, b));
  // Floats near 1 are about 1.2e-7 apart, so 1e-12 is lost when light is narrowed.
  b.light = 1.0 + 1e-12;  // the same binary32
  EXPECT_TRUE(same_io_params(a, b));
  b.format_flags = 4;
  EXPECT_FALSE(same_io_params(a, b));
  IoParams n = a;
  n.light = std::numeric_limits<double>::quiet_NaN();
  // The block is compared with itself: even identical bytes count as changed when light is a NaN.
  EXPECT_FALSE(same_io_params(n, n)) << "a NaN gain always counts as changed";
}

}  // namespace
}  // namespace qv
