/*
 * Checks the flag switch on text, the corrected division against its CPU twin, and the post pass
 * on a real GPU. The pass test fills the scratch target by a texture copy instead of an effect's
 * draw, applies the block, and reads the half-float pixels back. Where the ripple should show, the
 * expected brightness is computed from the CPU field with the same hit values the uniforms carry.
 */
#include "render/shared/moves_post/moves_post.h"
#include "render/graph/look/shader_math.h"
#include "render/shared/motion/wgsl_twin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/gpu/readback.h"
#include "render/graph/look/wgsl_harness.h"
#include "render/node/test_gpu.h"

namespace {

using qv::shared::MovesPost;
using qv::shared::moves_variant;

// A prefixed name and loose spacing are accepted. Text with no flag, a flag already true, or a
// flag without its bool type must fail rather than pass through unchanged.
TEST(MovesVariant, SwitchesTheFlag) {
  auto plain = moves_variant("const MOVES_ON: bool = false;\nfn f() {}\n");
  ASSERT_TRUE(plain.ok()) << plain.message();
  EXPECT_EQ(*plain, "const MOVES_ON: bool = true;\nfn f() {}\n");
  auto prefixed = moves_variant("const _murv_0123abcd__MOVES_ON : bool = false ;");
  ASSERT_TRUE(prefixed.ok()) << "the bundler's private prefix";
  EXPECT_EQ(*prefixed, "const _murv_0123abcd__MOVES_ON : bool = true ;");
  for (const char* text : {"fn f() {}", "const MOVES_ON: bool = true;", "const MOVES_ON = false;"}) {
    auto none = moves_variant(text);
    ASSERT_FALSE(none.ok()) << text;
    EXPECT_EQ(none.message(), "movesVariant: the shader has no MOVES_ON flag") << text;
  }
}

uint32_t bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

class MovesPostGpu : public qv::test::GpuTest {};

// Flattens each row into two input lanes and compares bit patterns, so a difference in the last
// place fails. Divisors such as 3, 7 and 1920 give quotients that must be rounded, unlike 32 / 64.
TEST_F(MovesPostGpu, CoordinatesAreCorrectedQuotients) {
  const float rows[][2] = {{32, 64}, {0.5f, 64}, {63.5f, 64}, {1.5f, 3}, {100.5f, 7}, {0.5f, 1}, {2.5f, 1920}};
  std::vector<uint32_t> in;
  for (auto& r : rows) {
    in.push_back(bits(r[0]));
    in.push_back(bits(r[1]));
  }
  auto out = qv::look::run_wgsl_function(
      gpu(), QV_SOURCE_DIR "/engine/render",
      {"shared/wgsl/divide.wgsl", "residualDivideFused", {qv::look::Lane::f32, qv::look::Lane::f32}}, in);
  ASSERT_TRUE(out.ok()) << out.message();
  for (size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ((*out)[i], bits(qv::look::residual_divide_fused(rows[i][0], rows[i][1])))
        << rows[i][0] << " / " << rows[i][1];
  EXPECT_EQ(qv::look::residual_divide_fused(32, 64), 0.5f) << "the exact centre";
}

// Exponent 0 means a subnormal, counted in units of 2^-24; otherwise the hidden bit 0x400 is
// restored. For 0x3c00: exp = 15, mant = 0, so 1024 * 2^-10 = 1.
float half_to_float(uint16_t h) {
  uint32_t sign = (h >> 15) & 1, exp = (h >> 10) & 0x1f, mant = h & 0x3ff;
  float v = exp == 0 ? std::ldexp(static_cast<float>(mant), -24)
                     : std::ldexp(static_cast<float>(mant | 0x400), static_cast<int>(exp) - 25);
  return sign ? -v : v;
}

// Packs count equal pixels of 8 bytes, low byte first. Inputs must be zero or positive values in
// the normal binary16 range, because the sign is dropped. For 0.25 the exponent becomes 125 - 127
// + 15 = 13, giving 0x3400.
std::vector<std::byte> halves(float r, float g, float b, float a, size_t count) {
  std::vector<std::byte> out;
  auto half = [](float v) {
    // The test values are exact in binary16.
    uint32_t f = bits(v);
    // Zero needs its own case: its exponent bits would rebias to -112.
    if (v == 0) return uint16_t{0};
    int e = static_cast<int>((f >> 23) & 0xff) - 127 + 15;
    return static_cast<uint16_t>((e << 10) | ((f >> 13) & 0x3ff));
  };
  for (size_t i = 0; i < count; ++i)
    for (float v : {r, g, b, a}) {
      uint16_t h = half(v);
      out.push_back(static_cast<std::byte>(h & 0xff));
      out.push_back(static_cast<std::byte>(h >> 8));
    }
  return out;
}

// Each row fills the whole scratch picture with one colour, so position matters only through the
// ripple.
TEST_F(MovesPostGpu, ApplyBlock) {
  const qv::Size size{4, 4};
  auto black = gpu().upload(size, WGPUTextureFormat_RGBA16Float, halves(0, 0, 0, 1, 16), "qvstudio.test.src");
  ASSERT_TRUE(black.ok()) << black.message();
  MovesPost post = MovesPost::create(gpu());
  {
    qv::Frame early = gpu().frame();
    EXPECT_THROW((void)post.apply_block(early, *black, *black, 8, {}, false), qv::Fault) << "apply before scratch";
  }

  struct Row {
    float area, mark;
    std::array<float, 4> picture;
    bool premultiplied;
    std::array<float, 4> want;  // NaN: only brighter than the picture
    const char* why;
  } rows[] = {
      {1, 1, {0.25f, 0.25f, 0.25f, 1}, false, {0.25f, 0.25f, 0.25f, 1}, "highlights on a black source: no answer"},
      {1, 1, {0.25f, 0.25f, 0.25f, 0}, true, {0, 0, 0, 0}, "premultiplied alpha 0: transparent black"},
      {1, 1, {0.25f, 0.25f, 0.25f, 0.5f}, true, {0.5f, 0.5f, 0.5f, 0.5f}, "premultiplied 0.25 at 0.5 leaves straight"},
      {7, 1, {0, 0, 0, 1}, false, {NAN, NAN, NAN, 1}, "lift on black brightens where the ripple's ring passes"},
  };
  // Packs an age of 100 ms with the full gain of 1023, the form moves_hit_age and moves_hit_gain
  // unpack.
  const float hit = 10000 + 100 * 1024 + 1023;
  for (const Row& r : rows) {
    qv::blocks::MovesParams moves;
    moves.head = {1, 1, 0, 0};
    moves.moves[0] = {r.area, 1, r.mark, 1};
    // The two ages of 3 lie past the 2.6 cutoff in the ring sum, so only the first hit
    // contributes.
    moves.moves[1] = {0, hit, 3, 3};
    const qv::Target& scratch = post.scratch(gpu(), size);
    auto picture = gpu().upload(size, WGPUTextureFormat_RGBA16Float,
                                halves(r.picture[0], r.picture[1], r.picture[2], r.picture[3], 16), "qvstudio.test.pic");
    ASSERT_TRUE(picture.ok());
    qv::Target out = gpu().target(size, "qvstudio.test.out");
    qv::Frame frame = gpu().frame();
    // The copy is recorded in the same frame ahead of the pass, so the pass samples this picture.
    wgpuCommandEncoderCopyTextureToTexture(
        frame.encoder(), std::array{WGPUTexelCopyTextureInfo{picture->texture.get(), 0, {}, WGPUTextureAspect_All}}.data(),
        std::array{WGPUTexelCopyTextureInfo{scratch.texture.get(), 0, {}, WGPUTextureAspect_All}}.data(),
        std::array{WGPUExtent3D{4, 4, 1}}.data());
    auto applied = post.apply_block(frame, out, *black, 8, moves, r.premultiplied);
    ASSERT_TRUE(applied.ok()) << applied.message();
    frame.submit();
    auto bytes = qv::read_pixels(gpu(), out);
    ASSERT_TRUE(bytes.ok()) << bytes.message();
    // Every pixel against the ripple's ring (a hit 0.1 s old around the
    // centre): lift adds 0.85 x the field to the tone's offset, which the
    // pass scales by 0.18 and shows over the picture.
    int lifted = 0;
    for (uint32_t px = 0; px < 16; ++px) {
      // Samples at pixel centres, giving 0.125, 0.375, 0.625 and 0.875 on both axes.
      const float nx = (static_cast<float>(px % 4) + 0.5f) / 4, ny = (static_cast<float>(px / 4) + 0.5f) / 4;
      const float field = qv::motion::twin::moves_field_at(1, nx, ny, {0, hit, 3, 3});
      for (int c = 0; c < 4; ++c) {
        uint16_t h;
        std::memcpy(&h, bytes->data() + 8 * px + 2 * c, 2);
        const float v = half_to_float(h);
        float want = r.want[c];
        if (std::isnan(want)) {
          // At a centre pixel the distance is about 0.147 and the ring radius 0.085, so the field
          // is about 0.36 and lift about 0.055. Tiny tails of the ring count as no lift.
          const double lift = field > 0.001f ? std::min(1.0, 0.85 * field) * 0.18 : 0.0;
          // The sRGB decoding curve, since the lift is added to the encoded tone while the target
          // holds linear values: 0.055 becomes about 0.0044, more than twice the tolerance below.
          want = static_cast<float>(lift > 0.04045 ? std::pow((lift + 0.055) / 1.055, 2.4) : lift / 12.92);
          // Counts red only, so a pixel adds at most one.
          lifted += c == 0 && v > r.picture[c];
        }
        EXPECT_NEAR(v, want, 2e-3f) << r.why << " pixel " << px << " channel " << c;
      }
    }
    if (std::isnan(r.want[0])) {
      // Guards against a pass that lifts nothing or everything; the next nearest pixels are over
      // three ring widths away.
      EXPECT_EQ(lifted, 4) << "the ring passes the four centre pixels only";
    }
  }
}

}  // namespace
