/*
 * Checks a picture draw at three levels: the sRGB decode table and its bytes, the uniform block,
 * and the pixels read back from the GPU. The model works out one output pixel at a time on the
 * CPU, taking its block and table from the same functions the table and block tests pin down. The
 * fixture uploads a picture, draws it into a target, submits the frame and only then reads the
 * binary16 result back. One Media object serves the suite's GPU tests and is built on first use.
 */
#include "render/graph/media/media.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/gpu/gpu_testing.h"
#include "render/gpu/readback.h"

namespace {

using Rgba = std::array<float, 4>;

// ---- CPU model of the pass --------------------------------------------------------

float div_exact(float a, float b) {
  // The first quotient is corrected by its own remainder: the inner fma finds a - q * b with a
  // single rounding, and the outer one adds that remainder times 1 / b. The divisor must not be 0;
  // callers pass constants or a side raised to at least 1.
  const float q = a / b;
  return std::fma(std::fma(-q, b, a), 1.0f / b, q);
}

float to_half(float v) { return static_cast<float>(static_cast<_Float16>(v)); }

// Four bytes per pixel with no row padding, so bytes must hold 4 * width * height entries; the
// model indexes it on that basis.
struct Picture {
  qv::Size size;
  std::vector<uint8_t> bytes;  // rgba8, rows top first
};

// The pass for output pixel (x, y) of a destination of `size`, with the
// texture behind it `texture` (at least 1 x 1).
Rgba model(const Picture& pic, qv::Size size, qv::Size texture, double gain, uint32_t x, uint32_t y) {
  // The block comes from the function under test, so the model checks what the draw does with the
  // block, not the block's own values; MediaParamsBlock covers those.
  const qv::blocks::MediaParams p = qv::media_params(gain, size);
  // Whole-frame draws are unrotated, so the aspect (look.y) does not enter.
  const float look_x = static_cast<float>(p.look.x);
  const float look_z = static_cast<float>(p.look.z), look_w = static_cast<float>(p.look.w);
  // Pixels are sampled at their centres, hence the added half.
  const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
  float u = px / static_cast<float>(texture.width), v = py / static_cast<float>(texture.height);
  // A side of 0 in the block keeps the texture-based uv above. For a 4 x 0 target on a 4 x 1
  // texture, v is 0.5 / 1 = 0.5 instead of a division by the zero height.
  if (look_z > 0 && look_w > 0) {
    u = div_exact(px, std::max(look_z, 1.0f));
    v = div_exact(py, std::max(look_w, 1.0f));
  }
  const float lx = div_exact(u - 0.5f, 0.5f), ly = div_exact(v - 0.5f, 0.5f);
  // Only alpha is multiplied by this; colour outside the frame comes from the clamped uv below.
  const float inside = std::fabs(lx) <= 1 && std::fabs(ly) <= 1 ? 1.0f : 0.0f;
  const float tu = std::clamp(lx * 0.5f * 1.0f + 0.5f, 0.0f, 1.0f);
  const float tv = std::clamp(ly * 0.5f * 1.0f + 0.5f, 0.0f, 1.0f);
  // Subtracting 0.5 puts texel centres on whole numbers. At equal 8-wide sizes, x = 3 gives u =
  // 0.4375 and sx = 3, so fx is 0 and one texel is read. From 4 to 8 wide, x = 1 gives u = 0.1875
  // and sx = 0.25.
  const float sx = tu * static_cast<float>(pic.size.width) - 0.5f, sy = tv * static_cast<float>(pic.size.height) - 0.5f;
  const float bx = std::floor(sx), by = std::floor(sy);
  const float fx = sx - bx, fy = sy - by;
  // Clamped coordinates repeat the edge texel. Upscaling 4 to 8, x = 0 gives sx = -0.25, so
  // columns -1 and 0 are asked for and both resolve to column 0.
  auto byte = [&](int cx, int cy, int c) {
    cx = std::clamp(cx, 0, static_cast<int>(pic.size.width) - 1);
    cy = std::clamp(cy, 0, static_cast<int>(pic.size.height) - 1);
    return static_cast<float>(pic.bytes[4 * (static_cast<size_t>(cy) * pic.size.width + static_cast<size_t>(cx)) + c]);
  };
  const std::array<float, qv::media_decode_entries> table = qv::media_decode_table();
  // An input of 1 lands on index 4096 and still reads index 4097, which is why the table needs its
  // guard entry.
  auto decode = [&](float s) {
    const float t = std::clamp(s, 0.0f, 1.0f) * 4096.0f;
    const uint32_t i = static_cast<uint32_t>(t);
    return table[i] + (table[i + 1] - table[i]) * (t - static_cast<float>(i));
  };
  Rgba out{};
  const int ix = static_cast<int>(bx), iy = static_cast<int>(by);
  for (int c = 0; c < 4; ++c) {
    // Filtering happens on the encoded bytes, before the curve. Halfway between 0 and 255 is
    // 127.5, so s is 0.5 and decodes to about 0.214; decoding first would give 0.5.
    const float t00 = byte(ix, iy, c), t10 = byte(ix + 1, iy, c);
    const float t01 = byte(ix, iy + 1, c), t11 = byte(ix + 1, iy + 1, c);
    const float top = std::fma(t10 - t00, fx, t00);
    const float bottom = std::fma(t11 - t01, fx, t01);
    const float s = div_exact(std::fma(bottom - top, fy, top), 255.0f);
    // Gain scales the decoded colour. Alpha skips both the curve and the gain.
    out[c] = c < 3 ? to_half(decode(s) * look_x) : to_half(s * inside);
  }
  return out;
}

// ---- fixtures -------------------------------------------------------------------------

Picture picture(qv::Size size, const std::function<std::array<uint8_t, 4>(uint32_t, uint32_t)>& at) {
  Picture p{size, {}};
  // Rows are the outer loop, which gives the top-first order the model and the upload expect.
  for (uint32_t y = 0; y < size.height; ++y)
    for (uint32_t x = 0; x < size.width; ++x)
      for (uint8_t b : at(x, y)) p.bytes.push_back(b);
  return p;
}

Picture ramp(qv::Size size) {
  return picture(size, [](uint32_t x, uint32_t y) {
    // Each channel follows its own slope, so swapped channels or axes change the result. The casts
    // wrap modulo 256: red at (7, 4) is 259 + 44 = 303, stored as 47.
    return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 37 + y * 11), static_cast<uint8_t>(255 - x * 29),
                                  static_cast<uint8_t>(y * 41 + 3), static_cast<uint8_t>(128 + x * 9 + y)};
  });
}

float half_bits(uint16_t h) {
  _Float16 f;
  std::memcpy(&f, &h, 2);
  return static_cast<float>(f);
}

class MediaTest : public qv::test::GpuTest {
 protected:
  static void TearDownTestSuite() {
    // The Media is released before the base class's teardown runs, and the pointer is cleared so
    // that a later run of the suite builds a new one.
    delete media_;
    media_ = nullptr;
    GpuTest::TearDownTestSuite();
  }
  qv::Media& media() {
    if (!media_) {
      auto m = gpu().scoped([&]() -> qv::Result<qv::Media> { return qv::Media::create(gpu()); });
      EXPECT_TRUE(m.ok()) << m.message();
      media_ = new qv::Media(std::move(*m));
    }
    return *media_;
  }

  // Draws `pic` into a new destination of `size` and reads the result back.
  std::vector<Rgba> draw(const Picture& pic, qv::Size size, double gain) {
    // Upload, draw, submit and read-back share one error scope, and an early return on any error
    // skips the steps after it.
    auto r = gpu().scoped([&]() -> qv::Result<std::vector<std::byte>> {
      auto src = gpu().upload(pic.size, WGPUTextureFormat_RGBA8Unorm, std::as_bytes(std::span(pic.bytes)), "picture");
      if (!src.ok()) return src.error();
      qv::Target dst = gpu().target(size, "scene");
      qv::Frame frame = gpu().frame();
      QV_TRY(media().draw(gpu(), frame, *src, dst, gain));
      // The draw is only recorded until this call, so the read-back has to come after it.
      frame.submit();
      return qv::read_pixels(gpu(), dst);
    });
    EXPECT_TRUE(r.ok()) << r.message();
    std::vector<Rgba> out;
    // A failure gives an empty list, which is why the callers check the size before indexing.
    if (!r.ok()) return out;
    // A pixel is four binary16 values, 8 bytes, with channel c at byte offset 2 * c.
    for (size_t i = 0; i + 8 <= r->size(); i += 8) {
      Rgba px{};
      for (int c = 0; c < 4; ++c) {
        uint16_t h = 0;
        std::memcpy(&h, r->data() + i + 2 * c, 2);
        px[c] = half_bits(h);
      }
      out.push_back(px);
    }
    return out;
  }

  static qv::Media* media_;
};
qv::Media* MediaTest::media_ = nullptr;

// ---- the table and the block ------------------------------------------------------------

TEST(MediaDecodeTable, EntriesAreTheSrgbCurveInDoubleStoredAsF32) {
  const auto t = qv::media_decode_table();
  struct Row {
    size_t i;
    float expected;
    const char* why;
  } rows[] = {
      {0, 0.0f, "black"},
      {100, static_cast<float>(100.0 / 4096.0 / 12.92), "the linear toe"},
      {165, static_cast<float>(165.0 / 4096.0 / 12.92), "0.0403 is still on the toe"},
      {166, static_cast<float>(std::pow((166.0 / 4096.0 + 0.055) / 1.055, 2.4)), "0.0405 is past 0.04045"},
      {2048, static_cast<float>(std::pow((0.5 + 0.055) / 1.055, 2.4)), "mid code value"},
      {4096, 1.0f, "white"},
      {4097, 1.0f, "the guard entry"},
  };
  // Exact comparison works because the expected values are also computed in double and narrowed to
  // float once.
  for (const Row& r : rows) EXPECT_EQ(t[r.i], r.expected) << r.why;
  // The guard entry is left out, as it equals entry 4096 and would break the strict increase.
  for (size_t i = 1; i <= 4096; ++i) EXPECT_LT(t[i - 1], t[i]) << "increasing at " << i;

  const std::vector<std::byte> bytes = qv::media_decode_bytes();
  // 4098 entries of 4 bytes each: indexes 0 to 4096 plus the guard.
  ASSERT_EQ(bytes.size(), 16392u);
  uint32_t bits = 0;
  std::memcpy(&bits, &t[2048], 4);
  // Shifting the bit pattern picks bytes by significance, so the expected order does not depend on
  // the host's own byte order.
  for (int b = 0; b < 4; ++b)
    EXPECT_EQ(bytes[4 * 2048 + b], static_cast<std::byte>((bits >> (8 * b)) & 0xff)) << "little-endian byte " << b;
}

TEST(MediaParamsBlock, WholeFrameDrawValues) {
  // The look column holds gain, aspect, width and height. A 9 x 3 output gives aspect 3, and 4 x 0
  // gives 4 / 1 = 4 while the stored height stays 0.
  struct Row {
    double gain;
    qv::Size size;
    qv::blocks::V4 look;
    const char* why;
  } rows[] = {
      {1, {16, 8}, {1, 2, 16, 8}, "plain"},
      {-1, {16, 8}, {0, 2, 16, 8}, "a negative gain counts as 0"},
      {2.5, {9, 3}, {2.5, 3, 9, 3}, "a gain above 1 is kept"},
      {1, {4, 0}, {1, 4, 4, 0}, "height 0: aspect width / 1"},
      {std::nan(""), {4, 4}, {0, 1, 4, 4}, "a gain that is not a number counts as 0"},
  };
  for (const Row& r : rows) {
    const qv::blocks::MediaParams p = qv::media_params(r.gain, r.size);
    EXPECT_EQ(p.place.x, 0.5) << r.why;
    EXPECT_EQ(p.place.w, 0.5) << r.why;
    EXPECT_EQ(p.spin.x, 1) << r.why;
    EXPECT_EQ(p.spin.y, 0) << r.why;
    EXPECT_EQ(p.spin.z, 1) << r.why;
    EXPECT_EQ(p.spin.w, 1) << r.why;
    EXPECT_EQ(p.look.x, r.look.x) << r.why;
    EXPECT_EQ(p.look.y, r.look.y) << r.why;
    EXPECT_EQ(p.look.z, r.look.z) << r.why;
    EXPECT_EQ(p.look.w, r.look.w) << r.why;
  }
}

// ---- GPU draws against the model ------------------------------------------------------------

TEST_F(MediaTest, DrawsMatchTheCpuModel) {
  // A tolerance of 0 demands equality after both sides are rounded to binary16.
  struct Row {
    qv::Size picture;
    qv::Size output;
    double gain;
    float tolerance;  // relative, after binary16 rounding
    const char* why;
  } rows[] = {
      {{8, 8}, {8, 8}, 1, 0, "same size: every pixel reads one texel, bit-exact"},
      {{8, 4}, {8, 4}, 2, 0, "same size with a gain above 1"},
      {{4, 4}, {8, 6}, 1, 0, "upscaled: bilinear in byte units"},
      {{8, 8}, {5, 3}, 1, 0, "downscaled to odd sizes"},
      {{6, 5}, {7, 9}, 0.5, 0, "odd sizes both sides"},
  };
  for (const Row& r : rows) {
    const Picture pic = ramp(r.picture);
    const std::vector<Rgba> got = draw(pic, r.output, r.gain);
    ASSERT_EQ(got.size(), static_cast<size_t>(r.output.width) * r.output.height) << r.why;
    for (uint32_t y = 0; y < r.output.height; ++y)
      for (uint32_t x = 0; x < r.output.width; ++x) {
        // No output here has a zero side, so the size and the texture behind it are the same.
        const Rgba want = model(pic, r.output, r.output, r.gain, x, y);
        const Rgba& have = got[y * r.output.width + x];
        for (int c = 0; c < 4; ++c)
          EXPECT_NEAR(have[c], want[c], r.tolerance * std::fabs(want[c]))
              << r.why << " at (" << x << ", " << y << ") channel " << c;
      }
  }
}

TEST_F(MediaTest, SameSizePixelsAreTheDecodedBytesOfTheirTexel) {
  const Picture pic = ramp({8, 8});
  const std::vector<Rgba> got = draw(pic, {8, 8}, 1);
  ASSERT_EQ(got.size(), 64u);
  const auto table = qv::media_decode_table();
  // Pixel i and texel i are the same place, as both lists run row by row at equal size.
  for (size_t i = 0; i < 64; ++i) {
    for (int c = 0; c < 3; ++c) {
      // byte / 255 sits between table entries; the draw interpolates them.
      const float s = div_exact(static_cast<float>(pic.bytes[4 * i + c]), 255.0f) * 4096.0f;
      // Byte 188 gives s = 3019.796, so entries 3019 and 3020 are mixed with weight 0.796. Byte
      // 255 gives exactly 4096 and uses the guard entry.
      const uint32_t k = static_cast<uint32_t>(s);
      const float want = to_half(table[k] + (table[k + 1] - table[k]) * (s - static_cast<float>(k)));
      EXPECT_EQ(got[i][c], want) << "pixel " << i << " channel " << c;
    }
    EXPECT_EQ(got[i][3], to_half(static_cast<float>(pic.bytes[4 * i + 3]) / 255.0f)) << "alpha is the texel's own";
  }
}

TEST_F(MediaTest, EdgeCases) {
  // In a one-colour picture filtering changes nothing, so a single expected value holds for every
  // output pixel at any size.
  const auto solid = [](std::array<uint8_t, 4> px) { return picture({4, 4}, [px](uint32_t, uint32_t) { return px; }); };
  struct Row {
    Picture pic;
    qv::Size output;
    double gain;
    Rgba expected;
    // Absolute here, unlike the relative tolerance in DrawsMatchTheCpuModel.
    float tolerance;
    const char* why;
  } rows[] = {
      {solid({188, 188, 188, 255}), {4, 4}, 1, {0.5029f, 0.5029f, 0.5029f, 1}, 0.002f,
       "byte 188 is about 0.5 linear, from the table"},
      {solid({200, 100, 50, 128}), {4, 4}, -1, {0, 0, 0, to_half(128.0f / 255.0f)}, 0,
       "gain -1 counts as 0: black with the picture's alpha"},
      {solid({255, 255, 255, 255}), {8, 2}, 1, {1, 1, 1, 1}, 0, "white and opaque stay 1 everywhere"},
      {solid({0, 0, 0, 0}), {4, 4}, 1, {0, 0, 0, 0}, 0, "transparent black"},
      {solid({255, 0, 255, 255}), {4, 0}, 1, {1, 0, 1, 1}, 0, "height 0: no division by zero, interpolated uv"},
  };
  for (const Row& r : rows) {
    const std::vector<Rgba> got = draw(r.pic, r.output, r.gain);
    // Without this check an empty result would pass, since the loop below would compare nothing.
    ASSERT_FALSE(got.empty()) << r.why;
    for (size_t i = 0; i < got.size(); ++i)
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got[i][c], r.expected[c], r.tolerance) << r.why << " pixel " << i << " channel " << c;
  }
}

TEST_F(MediaTest, HeightZeroFollowsTheModelOnTheOneRowTexture) {
  const Picture pic = ramp({4, 4});
  const std::vector<Rgba> got = draw(pic, {4, 0}, 1);
  ASSERT_EQ(got.size(), 4u) << "the texture behind a 4 x 0 target is 4 x 1";
  for (uint32_t x = 0; x < 4; ++x) {
    // The size keeps its height of 0 while the texture is 4 x 1. That makes v 0.5 and sy 0.5 * 4 -
    // 0.5 = 1.5, an even mix of picture rows 1 and 2.
    const Rgba want = model(pic, {4, 0}, {4, 1}, 1, x, 0);
    // A binary16 step is at most 1/1024 of a normal value, so 1/512 leaves room for at least two
    // steps of difference.
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[x][c], want[c], std::fabs(want[c]) / 512) << x << " " << c;
  }
}

}  // namespace
