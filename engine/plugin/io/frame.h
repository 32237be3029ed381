// The host frame description and the checks of a host float frame.
//
// Host frames are rows of 32-bit floats (or, on a Metal host, packed 16-bit
// half floats), in a transfer, row order and channel order the host picks.
// `IoParams` carries that description to the GPU programs of io.h.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "render/uniform/block.h"

namespace qv {

// The colour encoding of a host frame.
struct Transfer {
  enum Mode : uint32_t {
    display = 0,  // display-referred SDR, Rec.709 / sRGB encoded
    linear = 1,   // linear-light SDR
    hdr = 2,      // scene-referred linear; values above 1 and below 0 survive
  };
  Mode mode = display;

  // 0, 1 or 2; anything else fails with "unknown transfer mode <code>".
  static Result<Transfer> from_code(uint32_t code);
  uint32_t code() const { return mode; }
  friend bool operator==(const Transfer&, const Transfer&) = default;
};

// Channel orders of `format_flags` bits 0-1 (3 reads and writes as RGBA).
enum class ChannelOrder : uint32_t { rgba = 0, bgra = 1, argb = 2 };
// `format_flags` bit 2: four packed half floats per pixel (8 bytes).
inline constexpr uint32_t io_half_floats = 4;

// The uniform block of both I/O programs (binding 0, struct IoParams).
#define QV_IO_PARAMS(M)                                                                               \
  M(width, u32, 0) M(height, u32, 4) M(stride_u32, u32, 8) M(base_u32, u32, 12) M(transfer, u32, 16) \
      M(flip, u32, 20) M(light, f32, 24) M(format_flags, u32, 28)
QV_STRUCT_BLOCK(IoParams, "IoParams", 32, QV_IO_PARAMS);

// Whether writing `b` after `a` changes nothing: integers compared exactly,
// `light` as a 32-bit float (a NaN always differs).
bool same_io_params(const IoParams& a, const IoParams& b);

// A host float frame that passed `validate_float_frame`.
struct ValidatedFloatFrame {
  uint64_t in_stride = 0;   // floats between row starts
  uint64_t out_stride = 0;
  uint64_t in_len = 0;      // floats the frame spans: 4 x width + stride x (height - 1)
  uint64_t out_len = 0;
  Transfer transfer;
  bool bottom_first = false;  // the row-order code was exactly 1
  bool overlap = false;       // the input and output byte ranges intersect
};

// Checks a host float frame before any work, in this order: null pointers,
// zero size, 4-byte alignment of the pointers and of the row byte counts,
// strides of at least 16 x width bytes, span overflow, the 2^61-float limit,
// and last the transfer code. The first failing check gives its text.
Result<ValidatedFloatFrame> validate_float_frame(const void* input, uint64_t row_bytes_in, const void* output,
                                                 uint64_t row_bytes_out, uint32_t width, uint32_t height,
                                                 int32_t transfer, int32_t row_order);

}  // namespace qv
