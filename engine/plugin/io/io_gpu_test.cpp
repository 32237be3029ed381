/*
 * Runs the read and write passes on a real GPU and compares the results with the CPU model and
 * with hand-worked numbers. The fixture's `read` uploads host words, submits the read pass and
 * keeps the picture in `last_target_`; `write` then converts that picture into a fresh buffer, so
 * a test must read before it writes. The widest test loops over transfers, row orders, channel
 * orders and both number formats, while the others pin down edge values, the flip, the linear
 * write, the uniform layout and the number of uniform uploads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "io_shaders.h"
#include "plugin/io/io.h"
#include "plugin/io/io_model.h"
#include "plugin/io/io_test_rig.h"
#include "render/layout/layout.h"

namespace qv {
namespace {

using namespace io_model;

// The target is kept after `read` so that the write pass consumes the texels the GPU made, not a
// copy rebuilt from the floats handed to the test.
class IoGpuTest : public test::IoRig {
 protected:
  // Reads the host words into a working picture and gives its texels as floats.
  std::vector<float> read(IoGpu& io, const std::vector<uint32_t>& words, const IoParams& p) {
    const Size size{u(p.width), u(p.height)};
    wgpu::Buffer src = buffer_with(words, WGPUBufferUsage_Storage);
    Target target = gpu().target(size, "test.io.read");
    // Recording and submission both sit inside the scope, so a GPU error raised by either one
    // shows up in `done`.
    auto done = run_scoped(gpu(), [&] {
      Frame f = gpu().frame();
      io.encode_read(gpu(), f, {src.get(), 0, words.size() * 4}, target, p);
      f.submit();
    });
    EXPECT_TRUE(done.ok()) << done.message();
    auto px = read_pixels(gpu(), target);
    EXPECT_TRUE(px.ok());
    std::vector<float> out(size_t{size.width} * size.height * 4);
    // Channel i is one half float at byte 2 * i. EXPECT_TRUE does not stop the function, so the
    // `px.ok()` in the loop condition keeps a failed readback from being dereferenced; the result
    // is then all zeros.
    for (size_t i = 0; i < out.size() && px.ok(); ++i) {
      uint16_t h;
      std::memcpy(&h, px->data() + 2 * i, 2);
      out[i] = half_to_float(h);
    }
    last_target_ = target;
    return out;
  }

  // Writes `last_target_` into `dst_words` words prefilled with a sentinel.
  std::vector<uint32_t> write(IoGpu& io, const IoParams& p, uint64_t dst_words) {
    // CopySrc is there for `words_of`, which copies the storage buffer into a mappable one.
    wgpu::Buffer dst = buffer_with(std::vector<uint32_t>(dst_words, sentinel), WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    auto done = run_scoped(gpu(), [&] {
      Frame f = gpu().frame();
      io.encode_write(gpu(), f, last_target_, {dst.get(), 0, dst_words * 4}, p);
      f.submit();
    });
    EXPECT_TRUE(done.ok()) << done.message();
    return words_of(dst.get(), dst_words);
  }

  // Marks words that the write pass left alone. Read as one float it is about -6.26e18, and as two
  // halves -427.25 and about -1.73, so the expected pixels in these tests do not collide with it.
  static constexpr uint32_t sentinel = 0xdeadbeef;
  Target last_target_;
};

// Compares the C++ block with the layout parsed from the shader. If they disagreed, the shader
// would take its parameters from the wrong bytes. `found` matters because a renamed binding would
// otherwise let the loop finish without having checked anything.
TEST_F(IoGpuTest, ParamsBlockMatchesTheShaderLayout) {
  const ShaderSource* s = shaders::io::find("io/io.wgsl");
  ASSERT_NE(s, nullptr);
  auto layout = ShaderLayout::parse(s->layout);
  ASSERT_TRUE(layout.ok()) << layout.message();
  bool found = false;
  for (const Binding& b : layout->bindings) {
    if (b.name != "io") continue;
    found = true;
    EXPECT_EQ(b.binding, 0u);
    EXPECT_EQ(layout_hash(b.layout), IoParams::qv_hash);
  }
  EXPECT_TRUE(found);
}

// Host pixel values that cross every clamp: above 1, below 0, the sRGB
// linear segment, beyond the half range.
float host_value(uint32_t x, uint32_t y, uint32_t c) {
  static const float values[] = {0.5f, 1.5f, -0.2f, 0.02f, 0.75f, 70000.0f, 0.125f, 0.9f, 2.0f, 0.3f, -3.0f, 0.04f};
  // Channels step through the table by 3, so the four values of a pixel differ and a swapped
  // channel shows. Pixel (1, 0), channel 0 takes entry 7, which is 0.9.
  return values[(x * 7 + y * 5 + c * 3) % 12];
}

// One half-precision unit in the last place of `v`, the tolerance where the
// GPU's pow may land on the neighbouring half.
float half_ulp(float v) { return std::fmax(std::fabs(v), 6.1035156e-05f) / 1024.0f; }

// The read is checked against `read_pixel`. The write is checked against `write_pixel` fed with
// the GPU's own picture, so a rounding difference in the read does not carry over into the write
// comparison.
TEST_F(IoGpuTest, RoundTripsEveryTransferRowOrderAndChannelOrder) {
  IoGpu io(gpu(), programs());
  // The frame is smaller than the single workgroup dispatched for it, so a shader that failed to
  // stop at the frame edge would overwrite sentinel words.
  const uint32_t w = 5, h = 3;
  for (uint32_t half : {0u, 1u}) {
    const uint32_t px_words = half ? 2 : 4;
    // With full floats the stride is 5 * 4 + 3 = 23 words and the buffer holds 2 + 23 * 3 = 71;
    // with halves the numbers are 13 and 41.
    const uint32_t stride = w * px_words + 3;  // padding words between rows
    const uint32_t base = 2;
    for (uint32_t transfer : {0u, 1u, 2u}) {
      for (int row_order : {0, 1, 2}) {
        for (uint32_t order : {0u, 1u, 2u}) {
          const std::string why = "transfer " + std::to_string(transfer) + ", row order " + std::to_string(row_order) +
                                  ", channel order " + std::to_string(order) + (half ? ", half floats" : "");
          std::vector<uint32_t> words(base + stride * h, 0);
          for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
              for (uint32_t c = 0; c < 4; ++c) {
                float v = host_value(x, y, c);
                if (half) {
                  // Without the fmin, 70000 would turn into infinity as a half; this way the host
                  // word holds 65504.
                  uint16_t hv = float_to_half(std::fmin(v, 65504.0f));
                  uint32_t& word = words[base + y * stride + x * 2 + c / 2];
                  // Even channels go into the low 16 bits and odd ones into the high bits. The
                  // words start at zero, so OR is enough to combine them.
                  word |= uint32_t{hv} << (16 * (c % 2));
                } else {
                  words[base + y * stride + x * 4 + c] = bits(v);
                }
              }
          IoParams p;
          p.width = w;
          p.height = h;
          p.stride_u32 = stride;
          p.base_u32 = base;
          p.transfer = transfer;
          // Row orders 0 and 2 both give flip 0; order 1 alone mirrors the rows.
          p.flip = row_order == 1 ? 1 : 0;
          p.light = 1;
          // The channel order sits in the low two bits, so the sum works as long as the half float
          // flag lies above them.
          p.format_flags = order + (half ? io_half_floats : 0);

          std::vector<float> picture = read(io, words, p);
          std::vector<float> expect_picture(picture.size());
          for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
              auto e = read_pixel(words, p, x, y);
              for (int c = 0; c < 4; ++c) expect_picture[(y * w + x) * 4 + c] = e[c];
            }
          for (size_t i = 0; i < picture.size(); ++i) {
            // Exact but for the display decode, whose pow may round to the next half.
            const float tol = transfer == 0 && i % 4 != 3 ? half_ulp(expect_picture[i]) : 0.0f;
            ASSERT_NEAR(picture[i], expect_picture[i], tol) << why << ", picture value " << i;
          }

          std::vector<uint32_t> out = write(io, p, words.size());
          // After the model has run, 11 words still hold the sentinel: the 2 before the base and 3
          // of padding after each of the 3 rows.
          std::vector<uint32_t> expect(words.size(), sentinel);
          for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) write_pixel(picture, expect, p, x, y);
          for (size_t i = 0; i < out.size(); ++i) {
            if (expect[i] == sentinel) {
              ASSERT_EQ(out[i], sentinel) << why << ": word " << i << " lies outside the frame";
              continue;
            }
            float got, want;
            // Each half is compared on its own as a float, because a tolerance has no meaning on a
            // word that packs two numbers.
            if (half) {
              for (int k = 0; k < 2; ++k) {
                got = half_to_float(static_cast<uint16_t>(out[i] >> (16 * k)));
                want = half_to_float(static_cast<uint16_t>(expect[i] >> (16 * k)));
                ASSERT_NEAR(got, want, transfer == 1 ? half_ulp(want) : 0.0f) << why << ", word " << i;
              }
            } else {
              got = from_bits(out[i]);
              want = from_bits(expect[i]);
              // The linear write decodes with pow: a few float ulps apart.
              ASSERT_NEAR(got, want, transfer == 1 ? std::fabs(want) * 1e-5f : 0.0f) << why << ", word " << i;
            }
          }
          // Writing back with the same parameters restores the host layout
          // wherever the read kept the value (HDR, in range).
          if (transfer == 2 && !half) {
            // Compares bit patterns with the original host words. Of the twelve host values, 0.5,
            // 0.75 and 0.125 meet both conditions; 0.9, for one, is in range but has no exact
            // half.
            for (size_t i = 0; i < out.size(); ++i) {
              const float v = from_bits(words[i]);
              if (expect[i] != sentinel && std::fabs(v) <= 1.0f && round_half(v) == v) {
                EXPECT_EQ(out[i], words[i]) << why << ": word " << i;
              }
            }
          }
        }
      }
    }
  }
}

// One host pixel with its parameters and the exact texel it must give. `host` is in the host's
// channel order, `expect` in RGBA.
struct ReadCase {
  const char* why;
  uint32_t transfer;
  float light;
  std::array<float, 4> host;
  uint32_t order;
  std::array<float, 4> expect;  // NaN: expect NaN
};

// GPU and CPU model are both held to the listed numbers, which also ties down the model that the
// round trip test relies on.
TEST_F(IoGpuTest, ReadEdgeCases) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In the rounding case, 65519 is clamped to 65504 before it is rounded. 2^-25 is exactly half of
  // the smallest half step, 2^-24, and the tie goes to even, 0; 3 * 2^-26 is three quarters of
  // that step and rounds up to it.
  const ReadCase cases[] = {
      {"linear clamps 2.0 before the gain", 1, 1, {2.0f, 0.5f, 0.25f, 1}, 0, {1, 0.5f, 0.25f, 1}},
      {"HDR keeps 2.0 x gain", 2, 2, {2.0f, -0.5f, 0.25f, 3}, 0, {4, -1, 0.5f, 3}},
      {"display clamps -0.1 and 1.5", 0, 1, {-0.1f, 1.5f, 0, 1}, 0, {0, 1, 0, 1}},
      {"HDR 70000 clamps to 65504", 2, 1, {70000, -70000, 1, 1}, 0, {65504, -65504, 1, 1}},
      {"NaN passes the HDR read", 2, 1, {nan, 0, 0, 1}, 0, {nan, 0, 0, 1}},
      {"a gain of 70000 after the clamp overflows the half range", 1, 70000, {1, 0, 0, 1}, 0, {inf, 0, 0, 1}},
      {"1.0000001 rounds to 1", 2, 1, {1.0000001f, 65519, 0x1p-25f, 3 * 0x1p-26f}, 0, {1, 65504, 0, 0x1p-24f}},
      {"negative gain reads colour as 0", 2, -3, {0.5f, 2, -1, 0.75f}, 0, {0, 0, 0, 0.75f}},
      {"BGRA in linear", 1, 1, {0.1f, 0.2f, 0.3f, 1}, 1, {round_half(0.3f), round_half(0.2f), round_half(0.1f), 1}},
      {"ARGB in linear", 1, 1, {0.5f, 0.1f, 0.2f, 0.3f}, 2, {round_half(0.1f), round_half(0.2f), round_half(0.3f), 0.5f}},
      {"channel order 3 reads as RGBA", 1, 1, {0.25f, 0.5f, 0.75f, 1}, 3, {0.25f, 0.5f, 0.75f, 1}},
  };
  IoGpu io(gpu(), programs());
  for (const ReadCase& c : cases) {
    std::vector<uint32_t> words = {bits(c.host[0]), bits(c.host[1]), bits(c.host[2]), bits(c.host[3])};
    IoParams p;
    p.width = 1;
    p.height = 1;
    p.stride_u32 = 4;
    p.transfer = c.transfer;
    p.light = c.light;
    p.format_flags = c.order;
    std::vector<float> got = read(io, words, p);
    auto model = read_pixel(words, p, 0, 0);
    for (int i = 0; i < 4; ++i) {
      // NaN is unequal even to itself, so EXPECT_EQ could not check it.
      if (std::isnan(c.expect[i])) {
        EXPECT_TRUE(std::isnan(got[i])) << c.why;
        EXPECT_TRUE(std::isnan(model[i])) << c.why;
        continue;
      }
      // Zeros compare equal whatever their sign. The negative gain case needs that: its gain
      // becomes 0, and the model's -1 * 0 gives -0.
      EXPECT_EQ(got[i], c.expect[i]) << c.why << ", channel " << i;
      EXPECT_EQ(model[i], c.expect[i]) << c.why << ", channel " << i << " (CPU model)";
    }
  }
}

TEST_F(IoGpuTest, FlipPutsTheFirstHostRowAtTheBottom) {
  IoGpu io(gpu(), programs());
  // 1 x 3 frame; row r holds the value r + 1 in every channel.
  std::vector<uint32_t> words;
  for (float r : {1.0f, 2.0f, 3.0f})
    for (int c = 0; c < 4; ++c) words.push_back(bits(r));
  IoParams p;
  p.width = 1;
  p.height = 3;
  p.stride_u32 = 4;
  p.transfer = 2;
  p.light = 1;
  p.flip = 1;
  std::vector<float> picture = read(io, words, p);
  EXPECT_EQ(picture[0], 3.0f) << "top of the picture is the host's last row";
  // A pixel takes four floats, so index 8 is the first channel of row 2.
  EXPECT_EQ(picture[8], 1.0f) << "bottom of the picture is the host's first row";
  // 1, 2 and 3 are exact as halves, so whole words can be compared without a tolerance.
  EXPECT_EQ(write(io, p, words.size()), words) << "writing back with flip restores the host order";
}

TEST_F(IoGpuTest, LinearWriteDecodesDisplayValues) {
  IoGpu io(gpu(), programs());
  std::vector<uint32_t> words = {bits(0.5f), bits(0.5f), bits(0.5f), bits(0.5f)};
  IoParams p;
  p.width = 1;
  p.height = 1;
  p.stride_u32 = 4;
  // An HDR read at gain 1 stores 0.5 unchanged, so both writes below start from a known texel.
  p.transfer = 2;
  p.light = 1;
  (void)read(io, words, p);
  p.transfer = 1;
  std::vector<uint32_t> out = write(io, p, 4);
  // (0.5 + 0.055) / 1.055 is about 0.52607, and that to the power 2.4 is about 0.21404.
  EXPECT_NEAR(from_bits(out[0]), 0.214041f, 1e-5f);
  EXPECT_EQ(from_bits(out[3]), 0.5f) << "alpha passes unchanged";
  p.transfer = 0;
  out = write(io, p, 4);
  EXPECT_EQ(from_bits(out[0]), 0.5f) << "display writes the texel as it is";
}

TEST_F(IoGpuTest, UniformBlocksAreRewrittenOnlyWhenTheyChange) {
  IoGpu io(gpu(), programs());
  std::vector<uint32_t> words(4, bits(0.5f));
  IoParams p;
  p.width = 1;
  p.height = 1;
  p.stride_u32 = 4;
  p.light = 1;
  (void)read(io, words, p);
  (void)read(io, words, p);
  // The second read has the same parameters and reuses the block already uploaded.
  EXPECT_EQ(io.uniform_writes(), 1u);
  p.light = 2;
  (void)read(io, words, p);
  EXPECT_EQ(io.uniform_writes(), 2u);
  (void)write(io, p, 4);
  (void)write(io, p, 4);
  EXPECT_EQ(io.uniform_writes(), 3u) << "the write block has its own buffer";
  p.light = std::numeric_limits<double>::quiet_NaN();
  (void)read(io, words, p);
  (void)read(io, words, p);
  // Three uploads so far plus one for each of the two reads: NaN is unequal to itself, so the
  // second read's block does not count as unchanged.
  EXPECT_EQ(io.uniform_writes(), 5u) << "a NaN gain is written every time";
}

}  // namespace
}  // namespace qv
