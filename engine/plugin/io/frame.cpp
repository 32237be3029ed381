/*
 * Checks a host's float frame before its pixels are used and turns byte counts into float strides,
 * spans and an overlap flag. Pointers are treated as plain numbers and never read through. The
 * checks build on each other: the span arithmetic needs the non-zero height tested earlier, and
 * the overlap test needs both spans.
 */
#include "plugin/io/frame.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string>

namespace qv {

Result<Transfer> Transfer::from_code(uint32_t code) {
  switch (code) {
    case 0: return Transfer{display};
    case 1: return Transfer{linear};
    case 2: return Transfer{hdr};
    default: return make_error(ErrorKind::invalid, "unknown transfer mode " + std::to_string(code));
  }
}

// Compares the blocks as they would be written to the GPU. Bytes 24 to 27 hold light and are
// compared as a float, so 0 and -0 are equal; the bytes around them must match exactly.
bool same_io_params(const IoParams& a, const IoParams& b) {
  std::array<std::byte, 32> x{}, y{};
  a.qv_write(x);
  b.qv_write(y);
  float la = 0, lb = 0;
  std::memcpy(&la, x.data() + 24, 4);
  std::memcpy(&lb, y.data() + 24, 4);
  return std::memcmp(x.data(), y.data(), 24) == 0 && std::memcmp(x.data() + 28, y.data() + 28, 4) == 0 && la == lb;
}

namespace {

bool add_overflows(uint64_t a, uint64_t b, uint64_t& out) { return __builtin_add_overflow(a, b, &out); }
bool mul_overflows(uint64_t a, uint64_t b, uint64_t& out) { return __builtin_mul_overflow(a, b, &out); }

// 4 x width + stride x (height - 1), or nothing on overflow.
bool span_floats(uint64_t width, uint64_t height, uint64_t stride, uint64_t& out) {
  uint64_t rows = 0;
  // Height must be at least 1, or height - 1 would wrap.
  if (mul_overflows(stride, height - 1, rows)) return false;
  return !add_overflows(4 * width, rows, out);
}

// An end beyond 64 bits becomes UINT64_MAX; a wrapped, small end would hide an overlap.
uint64_t saturating_end(uintptr_t start, uint64_t floats) {
  uint64_t bytes = 0;
  if (mul_overflows(floats, 4, bytes)) return UINT64_MAX;
  uint64_t end = 0;
  if (add_overflows(start, bytes, end)) return UINT64_MAX;
  return end;
}

}  // namespace

Result<ValidatedFloatFrame> validate_float_frame(const void* input, uint64_t row_bytes_in, const void* output,
                                                 uint64_t row_bytes_out, uint32_t width, uint32_t height,
                                                 int32_t transfer, int32_t row_order) {
  auto fail = [](const char* text) { return make_error(ErrorKind::invalid, text); };
  if (input == nullptr || output == nullptr) return fail("null input or output buffer pointer");
  if (width == 0 || height == 0) return fail("frame width and height must be non-zero");
  const auto in_at = reinterpret_cast<uintptr_t>(input);
  const auto out_at = reinterpret_cast<uintptr_t>(output);
  if (in_at % 4 != 0 || out_at % 4 != 0) return fail("input and output float pointers must be 4-byte aligned");
  if (row_bytes_in % 4 != 0 || row_bytes_out % 4 != 0) return fail("row_bytes_in and row_bytes_out must be multiples of 4");
  ValidatedFloatFrame f;
  f.in_stride = row_bytes_in / 4;
  f.out_stride = row_bytes_out / 4;
  // Widened before multiplying, because a width of 2^30 times 4 would wrap to 0 in 32 bits.
  const uint64_t row_floats = 4 * uint64_t{width};
  if (f.in_stride < row_floats || f.out_stride < row_floats) return fail("row stride is smaller than width * 16 bytes");
  if (!span_floats(width, height, f.in_stride, f.in_len)) return fail("input buffer size overflows");
  if (!span_floats(width, height, f.out_stride, f.out_len)) return fail("output buffer size overflows");
  // 2^61 floats are 2^63 bytes, so the byte counts derived from the lengths below fit 64 bits.
  constexpr uint64_t limit = uint64_t{1} << 61;
  if (f.in_len >= limit || f.out_len >= limit) return fail("buffer size exceeds address space limit");
  // A negative code becomes a large unsigned one and is refused as unknown.
  auto t = Transfer::from_code(static_cast<uint32_t>(transfer));
  if (!t) return t.error();
  f.transfer = *t;
  f.bottom_first = row_order == 1;
  const uint64_t in_end = saturating_end(in_at, f.in_len);
  const uint64_t out_end = saturating_end(out_at, f.out_len);
  // The ends are exclusive, so buffers that merely touch do not overlap. Padding between rows
  // counts as part of the span, even though it holds no pixels.
  f.overlap = in_at < out_end && out_at < in_end;
  return f;
}

}  // namespace qv
