/*
 * Checks what wrap_buffers accepts, the exact text of each refusal, and the bindings it computes.
 * The device is given small limits so that ordinary buffers can exceed them. A frame ends at
 * offset + (height - 1) * row bytes + width * bytes per pixel, and most of the numbers in the
 * tables follow from that sum. No frame is submitted here; the tests look only at the returned
 * result and the sizes of the wrapped buffers.
 */
#include <gtest/gtest.h>

#include "plugin/io/io_test_rig.h"
#include "plugin/metal/metal_interop.h"
#include "plugin/metal/metal_standin.h"

namespace qv {
namespace {

using namespace metal::standin;
using metal_interop::wrap_buffers;

class WrapTest : public test::IoRig {
 protected:
  void SetUp() override {
    DeviceLimits limits;
    limits.max_buffer_size = 1 << 20;
    // Far below the buffer limit, so that a buffer can be acceptable as a whole while the slice a
    // frame needs is too big to bind.
    limits.max_storage_buffer_binding_size = 4096;
    limits.min_storage_buffer_offset_alignment = 256;
    device_ = std::make_unique<Device>(gpu(), 0xa1, log_, limits);
  }
  std::shared_ptr<Log> log_ = std::make_shared<Log>();
  std::unique_ptr<Device> device_;
};

// Lengths, offsets and rows are in bytes, width and height in pixels. A null error means that the
// wrap must succeed.
struct Case {
  const char* why;
  uint64_t src_len, src_offset, src_row;
  uint64_t dst_len, dst_offset, dst_row;
  uint32_t width, height, bpp;
  const char* error;
};

// Rows near a limit, worked out: a stride of 2^62 times 4 row steps is 2^64, which overflows the
// span; an offset of 2^64 - 128 plus a 128-byte span overflows the end. With 135 bytes, 132 are
// usable after rounding down to 4, while offset 8 needs 136. The slice of the binding case is 2 *
// 2048 + 64 = 4160 bytes, above 4096.
TEST_F(WrapTest, ChecksInOrder) {
  // A 4 x 2 frame of 16-byte pixels: rows of 64 bytes.
  const Case cases[] = {
      {"zero height", 512, 0, 64, 512, 0, 64, 4, 0, 16, "frame dimensions must be non-zero"},
      {"12 bytes per pixel", 512, 0, 64, 512, 0, 64, 4, 2, 12, "unsupported Metal bytes_per_pixel (12)"},
      {"offset not a multiple of 4", 512, 2, 64, 512, 0, 64, 4, 2, 16,
       "Metal buffer offsets and row strides must be 4-byte aligned"},
      {"row bytes not a multiple of 4", 512, 0, 64, 512, 0, 66, 4, 2, 16,
       "Metal buffer offsets and row strides must be 4-byte aligned"},
      {"half floats need 8 x width", 512, 0, 28, 512, 0, 32, 4, 2, 8, "row_bytes is smaller than width * 8"},
      {"16 x width", 512, 0, 64, 512, 0, 60, 4, 2, 16, "row_bytes is smaller than width * 16"},
      {"source span overflows", 512, 0, uint64_t{1} << 62, 512, 0, 64, 4, 5, 16, "source buffer span overflows"},
      {"source end overflows", 512, ~uint64_t{0} - 127, 64, 512, 0, 64, 4, 2, 16, "source buffer end overflows"},
      {"destination span overflows", 512, 0, 64, 512, 0, uint64_t{1} << 62, 4, 5, 16,
       "destination buffer span overflows"},
      {"destination end overflows", 512, 0, 64, 512, ~uint64_t{0} - 127, 64, 4, 2, 16,
       "destination buffer end overflows"},
      {"source one byte short of its end", 131, 4, 64, 512, 0, 64, 4, 2, 16,
       "source Metal buffer too small (131 bytes, need 132)"},
      {"the text gives the Metal length, not the usable one", 135, 8, 64, 512, 0, 64, 4, 2, 16,
       "source Metal buffer too small (135 bytes, need 136)"},
      {"destination too small", 512, 0, 64, 100, 0, 64, 4, 2, 16, "destination Metal buffer too small (100 bytes, need 128)"},
      {"buffer above the device's max", (1 << 20) + 4, 0, 64, 512, 0, 64, 4, 2, 16,
       "Metal buffer length exceeds device max_buffer_size"},
      {"slice above the binding limit", 65536, 0, 2048, 512, 0, 64, 4, 3, 16,
       "frame slice exceeds device max_storage_buffer_binding_size"},
      {"fits", 512, 0, 64, 512, 0, 64, 4, 2, 16, nullptr},
  };
  // Shares the device's registry id, so no row trips the device mismatch check.
  Queue host("host", 0xa1, log_);
  for (const Case& c : cases) {
    HostBuffer src(0xa1, c.src_len), dst(0xa1, c.dst_len);
    auto r = wrap_buffers(device_.get(), &host, &src, c.src_offset, c.src_row, &dst, c.dst_offset, c.dst_row, c.width,
                          c.height, c.bpp);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.why;
      // The whole text is compared, so rewording a message in wrap_buffers means changing the
      // table as well.
      EXPECT_EQ(r.message(), c.error) << c.why;
    } else {
      EXPECT_TRUE(r.ok()) << c.why << ": " << (r.ok() ? "" : r.message());
    }
  }
}

TEST_F(WrapTest, NullsDevicesAndMismatches) {
  Queue host("host", 0xa1, log_), other("other", 0xb2, log_);
  HostBuffer src(0xa1, 512), dst(0xa1, 512), foreign(0xc3, 512);
  auto r = wrap_buffers(device_.get(), nullptr, &src, 0, 64, &dst, 0, 64, 4, 2, 16);
  EXPECT_EQ(r.message(), "Metal interop received a null queue or buffer pointer");
  // The width is zero too, so the message shows which of the two checks comes first.
  r = wrap_buffers(device_.get(), &host, &src, 0, 64, nullptr, 0, 64, 0, 2, 16);
  EXPECT_EQ(r.message(), "Metal interop received a null queue or buffer pointer") << "before the size check";
  r = wrap_buffers(nullptr, &host, &src, 0, 64, &dst, 0, 64, 4, 2, 16);
  EXPECT_EQ(r.message(), "engine GPU is not using Metal");
  // Both the queue and the destination are foreign; the single message lists all four ids, in
  // hexadecimal.
  r = wrap_buffers(device_.get(), &other, &src, 0, 64, &foreign, 0, 64, 4, 2, 16);
  EXPECT_EQ(r.message(), "Metal device mismatch (engine=0xa1, queue=0xb2, src=0xa1, dst=0xc3)");
}

TEST_F(WrapTest, BindingsOffsetsAndInPlace) {
  Queue host("host", 0xa1, log_);
  // Rows hold 4 * 16 = 64 bytes. The source frame ends at 300 + 2 * 80 + 64 = 524, so its binding
  // starts at 256 and is 268 bytes long, with the first pixel 44 bytes, or 11 words, into it.
  HostBuffer src(0xa1, 2000), dst(0xa1, 2000);
  // Offsets that are multiples of 4 but not of the 256-byte binding alignment.
  auto r = wrap_buffers(device_.get(), &host, &src, 300, 80, &dst, 520, 96, 4, 3, 16);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_FALSE(r->in_place);
  EXPECT_EQ(r->source_binding.offset, 256u);
  EXPECT_EQ(r->source_binding.size, 300u + 2 * 80 + 64 - 256) << "from the binding offset to the frame's end";
  EXPECT_EQ(r->source_base, (300u - 256) / 4) << "the remainder, in words";
  EXPECT_EQ(r->source_stride, 20u);
  // 520 rounds down to 512, which leaves 8 bytes, or 2 words; the stride of 96 bytes is 24 words.
  EXPECT_EQ(r->destination_binding.offset, 512u);
  EXPECT_EQ(r->destination_base, 2u);
  EXPECT_EQ(r->destination_stride, 24u);
  // The whole Metal buffer is wrapped, not just the frame's slice.
  EXPECT_EQ(wgpuBufferGetSize(r->source.get()), 2000u);

  // Both frames sit in one buffer: the second ends at 512 + 64 + 32 = 608, well within the 1000
  // usable bytes.
  HostBuffer odd(0xa1, 1003);
  auto same = wrap_buffers(device_.get(), &host, &odd, 0, 64, &odd, 512, 64, 4, 2, 8);
  ASSERT_TRUE(same.ok()) << same.message();
  EXPECT_TRUE(same->in_place);
  // In place, the destination handle stays empty and the binding points at the source's buffer, so
  // the source handle must outlive any use of either binding.
  EXPECT_FALSE(same->destination) << "one wrapped buffer";
  EXPECT_EQ(same->destination_binding.buffer, same->source.get());
  EXPECT_EQ(same->destination_binding.offset, 512u) << "the destination's own offset on the shared buffer";
  EXPECT_EQ(wgpuBufferGetSize(same->source.get()), 1000u) << "sized to the length rounded down to 4";
}

}  // namespace
}  // namespace qv
