/*
 * Checks a block's constants and its qv_write directly, with no uniform buffer object in between.
 * Catalogue checks hand block descriptions to check_catalogue, which reflects the generated WGSL
 * and compares text, hash and size. The conversion and write tests set doubles on a block, let
 * qv_write fill a byte vector, and read lanes back at fixed byte offsets. Two probe structs built
 * from member-list macros add layouts with a packed vec3f and with stated gaps.
 */
#include "render/uniform/block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "render/uniform/block_check.h"
#include "render/uniform/blocks/shared.h"

namespace {

using qv::blocks::test_support::check_catalogue;

TEST(BlockCatalogue, SharedBlocksMatchTheirReflectedLayouts) { check_catalogue(qv::blocks::shared_blocks); }

TEST(BlockCatalogue, HashIsTheCanonicalTextHash) {
  // A lone f32 uniform has a pinned hash.
  EXPECT_EQ(qv::blocks::ScalarF32::qv_hash, 0x80368c069e954ef1ull);
  EXPECT_EQ(qv::blocks::canonical_text(qv::blocks::info<qv::blocks::ScalarF32>()),
            R"({"kind":"scalar","scalar":"f32","size":4})");
}

// Copies four bytes out, as a byte buffer must not be read through a float pointer; callers keep
// off + 4 within the vector.
float f32_at(const std::vector<std::byte>& b, size_t off) {
  float f;
  std::memcpy(&f, b.data() + off, 4);
  return f;
}
uint32_t u32_at(const std::vector<std::byte>& b, size_t off) {
  uint32_t u;
  std::memcpy(&u, b.data() + off, 4);
  return u;
}

TEST(BlockConversion, U32IsToUint32) {
  struct Row {
    double in;
    uint32_t out;
    const char* why;
  } rows[] = {
      {std::nan(""), 0, "NaN"},
      {INFINITY, 0, "+Infinity"},
      {-INFINITY, 0, "-Infinity"},
      {-1, 4294967295u, "wraps, not clamped"},
      {2.99, 2, "truncates"},
      {3.7, 3, "truncates"},
      {-2, 4294967294u, "wraps"},
      {-0.5, 0, "truncates toward zero"},
      {4294967296.0, 0, "modulo 2^32"},
      {4294967297.5, 1, "modulo after truncation"},
      {-4294967297.0, 4294967295u, "negative beyond 2^32"},
  };
  for (const Row& r : rows) {
    qv::blocks::Vec2U32 v;
    v.value = {r.in, r.in};
    std::vector<std::byte> bytes(8);
    v.qv_write(bytes);
    EXPECT_EQ(u32_at(bytes, 0), r.out) << r.why;
    EXPECT_EQ(u32_at(bytes, 4), r.out) << r.why;
  }
}

TEST(BlockConversion, F32IsNearestBinary32) {
  constexpr float most = std::numeric_limits<float>::max();
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Row {
    double in;
    float out;
  } rows[] = {
      {0.1, 0.1f},
      {most, most},
      {-double{most}, -most},
      {0x1.fffffe8p127, most},          // just above, rounds down
      {-0x1.fffffefffffffp127, -most},  // just under the tie
      {0x1.ffffffp127, inf},            // the tie goes to even, past the range
      {0x1p128, inf},
      {-0x1p128, -inf},
      {1e39, inf},
      {-1e39, -inf},
      {std::numeric_limits<double>::max(), inf},
      {inf, inf},
      {1e-40, 1e-40f},  // subnormal, not flushed
      {-0.0, -0.0f},
  };
  for (const Row& r : rows) {
    qv::blocks::ScalarF32 s;
    s.value = r.in;
    std::vector<std::byte> bytes(4);
    s.qv_write(bytes);
    float got = f32_at(bytes, 0);
    // Compares bits, since == would also accept 0.0 where -0.0 is expected.
    EXPECT_EQ(std::memcmp(&got, &r.out, 4), 0) << r.in;
  }
  // NaN has many bit patterns, so it is tested apart from the table with isnan.
  qv::blocks::ScalarF32 n;
  n.value = std::nan("");
  std::vector<std::byte> bytes(4);
  n.qv_write(bytes);
  EXPECT_TRUE(std::isnan(f32_at(bytes, 0)));
}

TEST(BlockWrite, EveryNumberLandsInItsSlot) {
  qv::blocks::MovesParams m;
  m.head = {1, 2, 3, 4};
  // Component i of move e holds 10e + i, so a swapped slot shows: move 15, component 3 is 153 at
  // byte 16 + 240 + 12 = 268, the last lane of 272.
  for (int e = 0; e < 16; ++e) m.moves[e] = {10.0 * e, 10.0 * e + 1, 10.0 * e + 2, 10.0 * e + 3};
  std::vector<std::byte> bytes(272);
  m.qv_write(bytes);
  EXPECT_EQ(f32_at(bytes, 0), 1.0f);
  EXPECT_EQ(f32_at(bytes, 12), 4.0f);
  for (int e = 0; e < 16; ++e)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f32_at(bytes, 16 + 16 * e + 4 * i), float(10 * e + i));
}

// The u32 fills the four bytes a vec3f leaves before the next 16-byte boundary. The tail ends at
// byte 88 and the 16-byte alignment rounds the size up to 96.
#define QV_MAT_PROBE(M) M(pos, vec3f, 0) M(count, u32, 12) M(view, mat4x4f, 16) M(tail, vec2f, 80)
QV_STRUCT_BLOCK(MatProbe, "MatProbe", 96, QV_MAT_PROBE);

TEST(BlockWrite, MatrixColumnsAndPackedVec3) {
  MatProbe p;
  p.pos = {1, 2, 3};
  p.count = 7.9;
  for (int i = 0; i < 16; ++i) p.view[i] = i + 100;
  p.tail = {5, 6};
  std::vector<std::byte> bytes(96, std::byte{0xee});
  p.qv_write(bytes);
  EXPECT_EQ(f32_at(bytes, 8), 3.0f);
  EXPECT_EQ(u32_at(bytes, 12), 7u) << "a u32 right after a vec3f";
  EXPECT_EQ(f32_at(bytes, 16 + 16 * 2 + 4 * 1), 109.0f) << "column 2, row 1";
  EXPECT_EQ(f32_at(bytes, 84), 6.0f);
  EXPECT_EQ(bytes[88], std::byte{0xee}) << "the tail past the last member is not touched";
  check_catalogue(std::array{qv::blocks::info<MatProbe>()});
}

// By WGSL's own rules b would sit at 16 and the struct would take 32 bytes; the stated 32 and 64
// have to survive into the generated source for reflection to agree.
#define QV_GAP_PROBE(M) M(a, f32, 0) M(b, vec4f, 32)
QV_STRUCT_BLOCK(GapProbe, "GapProbe", 64, QV_GAP_PROBE);

TEST(BlockCatalogue, StatedGapsAreKeptInTheGeneratedStruct) {
  check_catalogue(std::array{qv::blocks::info<GapProbe>()});
}

}  // namespace
