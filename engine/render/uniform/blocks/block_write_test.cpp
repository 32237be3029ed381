// Blocks of every member kind written through UniformBlocks::write: each
// number lands at its lane's offset, converted by its member's scalar type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/uniform/blocks/frame_graph.h"
#include "render/uniform/blocks/glyph.h"
#include "render/uniform/blocks/light.h"
#include "render/uniform/blocks/mosaic.h"
#include "render/uniform/blocks/overlay.h"
#include "render/uniform/blocks/particle.h"
#include "render/uniform/blocks/print.h"
#include "render/uniform/blocks/shared.h"
#include "render/uniform/blocks/spark_field.h"
#include "render/uniform/uniform_blocks.h"

namespace {

// The tone geometry block less its last lane: same struct name, same size.
#define QV_TONE_GEOMETRY_HEAD(M)                                                                                  \
  M(ink, vec4f, 0) M(bg, vec4f, 16) M(resolution, vec2f, 32) M(tone, vec2f, 40) M(tone2, vec2f, 48)               \
      M(grid, vec2f, 56) M(modes, vec2f, 64) M(bands0, vec2f, 72) M(bands1, vec2f, 80) M(density0, vec2f, 88)     \
          M(density1, vec2f, 96) M(line0, vec2f, 104) M(line1, vec2f, 112) M(ring, vec2f, 120) M(bar, vec2f, 128) \
              M(motion0, vec2f, 136) M(motion1, vec2f, 144) M(motion2, vec2f, 152) M(motion3, vec2f, 160)         \
                  M(flags0, vec2f, 168) M(flags1, vec2f, 176)
// The last member ends at byte 184 and the vec4f members round the struct up to a multiple of 16,
// which gives 192. Dropping the final lane therefore leaves the size unchanged, so neither name
// nor size can tell this block from ToneGeometryParams.
QV_STRUCT_BLOCK(ToneGeometryHead, "ToneGeometryParams", 192, QV_TONE_GEOMETRY_HEAD);

using qv::blocks::TypeDesc;
using qv::blocks::V2;
using qv::blocks::V3;
using qv::blocks::V4;

// Numbers that tell the conversions apart: not representable in binary32,
// negative, fractional, beyond 2^32, beyond the binary32 range, below its
// smallest subnormal, NaN. The moderate ones move on by 1000 each round so
// that no two lanes nearby hold the same number.
class Numbers {
 public:
  // Walks the pattern in order and starts a new round after ten numbers. Call 12 (k_ = 11) takes
  // -1.0 in round 1 and returns -1.0 + 1000 = 999.0.
  double next() {
    static const double pattern[] = {0.1, -1.0, 3.9, -0.5, 4294967296.0 + 5.5, 1e39, -2.75, NAN, 16777217.0, 1e-46};
    constexpr size_t n = std::size(pattern);
    double base = pattern[k_ % n];
    // NaN fails both comparisons and so counts as not moderate. It is returned as it is, like 1e39
    // and 1e-46, where adding 1000 would either vanish or destroy the tiny value under test.
    bool moderate = std::fabs(base) > 1e-30 && std::fabs(base) < 1e30;
    // The integer division has to happen before the cast, so that the ten numbers of a round share
    // one whole step.
    double round = static_cast<double>(k_ / n);
    ++k_;
    return moderate ? base + 1000.0 * round : base;
  }

 private:
  // Count of numbers handed out so far. Each block check makes its own Numbers, so its sequence
  // starts again at 0.1.
  size_t k_ = 0;
};

void fill(double& d, Numbers& n) { d = n.next(); }
// A braced list is evaluated left to right, so x gets the first number and y the second. Passing
// the calls as ordinary function arguments would leave that order open. The V3 and V4 overloads
// rely on the same rule.
void fill(V2& v, Numbers& n) { v = {n.next(), n.next()}; }
void fill(V3& v, Numbers& n) { v = {n.next(), n.next(), n.next()}; }
void fill(V4& v, Numbers& n) { v = {n.next(), n.next(), n.next(), n.next()}; }
// Serves matrices, which blocks hold as a flat array of doubles in column order.
template <size_t N>
void fill(std::array<double, N>& a, Numbers& n) {
  for (double& d : a) d = n.next();
}
// Serves vec4f arrays: finishes one element before the next, which is the lane order that the
// matching lanes overload reads back.
template <size_t N>
void fill(std::array<V4, N>& a, Numbers& n) {
  for (V4& v : a) fill(v, n);
}

// A member's numbers in lane order; lane k sits at the member's offset + 4k
// for every member kind (matrix columns and vec4f array elements are 16
// bytes apart, four lanes each).
std::vector<double> lanes(double d) { return {d}; }
std::vector<double> lanes(const V2& v) { return {v.x, v.y}; }
std::vector<double> lanes(const V3& v) { return {v.x, v.y, v.z}; }
std::vector<double> lanes(const V4& v) { return {v.x, v.y, v.z, v.w}; }
template <size_t N>
std::vector<double> lanes(const std::array<double, N>& a) {
  return {a.begin(), a.end()};
}
// Flattens element by element, so component c of element e becomes lane 4e + c.
template <size_t N>
std::vector<double> lanes(const std::array<V4, N>& a) {
  std::vector<double> out;
  for (const V4& v : a)
    for (double d : lanes(v)) out.push_back(d);
  return out;
}

// ToUint32 by integer arithmetic: below 2^63 through a 64-bit integer,
// whose conversion to 32 bits is modulo 2^32; beyond, from the mantissa,
// since such a number is its 53-bit mantissa times 2^11 or more.
uint32_t reference_u32(double v) {
  // Comes first because converting NaN or an infinity to an integer type is undefined; ToUint32
  // maps them to 0.
  if (!std::isfinite(v)) return 0;
  double t = std::trunc(v);
  // The limit lies a little below 2^63, about 9.22e18, so the signed conversion is defined.
  // Negative values wrap in the second cast: -2.75 truncates to -2 and gives 4294967294.
  if (std::fabs(t) < 9.0e18) return static_cast<uint32_t>(static_cast<int64_t>(t));
  int e = 0;
  double m = std::frexp(std::fabs(t), &e);
  // frexp returns a fraction in [0.5, 1), so scaling by 2^53 gives an exact integer with no bits
  // lost.
  auto mantissa = static_cast<uint64_t>(std::ldexp(m, 53));
  int shift = e - 53;
  // From a shift of 32 on, the low 32 bits are zero, and the test also keeps the shift count below
  // the width of the type. For 2^64 + 4096 the exponent is 65, the mantissa 2^52 + 1 and the shift
  // 12; the top bit falls off the 64-bit value and 4096 remains. For 1e39 the shift is 77, which
  // gives 0.
  uint32_t magnitude = shift >= 32 ? 0u : static_cast<uint32_t>(mantissa << shift);
  // Unsigned subtraction negates modulo 2^32, so a magnitude of 4096 becomes 4294963200.
  return t < 0 ? 0u - magnitude : magnitude;
}

// A type with an element descriptor is converted by its element's scalar, any other by its own.
std::string_view scalar_of(const TypeDesc& t) { return t.element ? t.element->scalar : t.scalar; }

// Recomputes each lane's expected value from the double that was put in and compares it with the
// slot's bytes. The offset counts from the start of the slot, not of the whole buffer, so the
// caller passes a span that begins at the slot.
void expect_lanes(std::span<const std::byte> slot, const char* member, const TypeDesc& type, uint32_t offset,
                  const std::vector<double>& numbers) {
  for (size_t k = 0; k < numbers.size(); ++k) {
    size_t at = offset + 4 * k;
    double v = numbers[k];
    if (scalar_of(type) == "u32") {
      uint32_t got;
      std::memcpy(&got, slot.data() + at, 4);
      EXPECT_EQ(got, reference_u32(v)) << member << " lane " << k << " @" << at << " from " << v;
    } else {
      float got;
      std::memcpy(&got, slot.data() + at, 4);
      float want = static_cast<float>(v);
      // A NaN's payload bits are not part of the contract, so being NaN is enough; other values
      // must match bit for bit, which also tells -0.0 from 0.0.
      if (std::isnan(v)) {
        EXPECT_TRUE(std::isnan(got)) << member << " lane " << k;
      } else {
        EXPECT_EQ(std::memcmp(&got, &want, 4), 0) << member << " lane " << k << " @" << at << " from " << v;
      }
    }
  }
}

// Builds a UniformBlocks whose second binding, under the given name, has B's layout. That layout
// is B's own canonical text parsed back into JSON, the text that check_catalogue compares with
// reflection, so no WGSL source is needed here.
template <class B>
qv::UniformBlocks one_binding(const char* name) {
  qv::ShaderLayout layout;
  // A scalar binding goes first, so the tested block is not the first in the layout, and the
  // checks go through the offset of the slot that was found.
  layout.bindings.push_back(
      qv::Binding{"pad", "uniform", nlohmann::json::parse(qv::blocks::canonical_text(qv::blocks::info<qv::blocks::ScalarF32>())), 0, 0});
  layout.bindings.push_back(
      qv::Binding{name, "uniform", nlohmann::json::parse(qv::blocks::canonical_text(qv::blocks::info<B>())), 0, 1});
  return qv::UniformBlocks::detached("qvstudio.test", layout, 16);
}

// The member lists call the macro they are given once per member. This one uses just the name and
// lets overload resolution pick the fill; it expects locals called block and numbers at the point
// of expansion.
#define QV_FILL_(name, type, offset) fill(block.name, numbers);
// Also needs a local slot_bytes. The type is written without its namespace in the lists, since the
// prefix is added here.
#define QV_EXPECT_(name, type, offset) \
  expect_lanes(slot_bytes, #name, ::qv::blocks::type::desc, offset, lanes(block.name));

// Fills every member of a block, writes it over a slot full of 0xee bytes,
// and checks every lane and that the bytes of no member are 0.
#define QV_CHECK_WRITE(B, MEMBERS)                                                                   \
  do {                                                                                               \
    SCOPED_TRACE(#B);                                                                                \
    qv::blocks::B block;                                                                             \
    Numbers numbers;                                                                                 \
    MEMBERS(QV_FILL_)                                                                                \
    auto u = one_binding<qv::blocks::B>("b");                                                        \
    const qv::Slot* slot = u.find("b");                                                              \
    ASSERT_NE(slot, nullptr);                                                                        \
    u.put(*slot, std::vector<std::byte>(slot->size, std::byte{0xee}));                               \
    ASSERT_TRUE(u.write("b", block).ok());                                                           \
    std::span<const std::byte> slot_bytes = u.shadow().subspan(slot->offset, slot->size);            \
    MEMBERS(QV_EXPECT_)                                                                              \
    std::vector<bool> covered(slot->size, false);                                                    \
    for (const auto& m : qv::blocks::B::qv_members)                                                  \
      for (uint32_t i = 0; i < m.type->size; ++i) covered[m.offset + i] = true;                      \
    for (size_t i = 0; i < covered.size(); ++i) {                                                    \
      if (!covered[i]) {                                                                             \
        EXPECT_EQ(slot_bytes[i], std::byte{0}) << "byte " << i << " of no member";                   \
      }                                                                                              \
    }                                                                                                \
  } while (0)

// The bare blocks' number is their `value`.
#define QV_BARE_VEC2U_(M) M(value, vec2u, 0)
// These lists stand in for the member macros of struct blocks, so the same fill and expect macros
// work on a bare block.
#define QV_BARE_VEC4U_(M) M(value, vec4u, 0)
#define QV_BARE_F32_(M) M(value, f32, 0)
// Nine elements of four lanes make 36 numbers, which runs Numbers into its fourth round.
#define QV_BARE_ARRAY9_(M) M(value, vec4f_array<9>, 0)

// Like QV_CHECK_WRITE, but without the 0xee fill and the check for uncovered bytes, and without
// reading qv_members. A failed ASSERT returns from the enclosing test, so the blocks listed after
// it are not run.
#define QV_CHECK_BARE_WRITE(B, MEMBERS)                                                   \
  do {                                                                                    \
    SCOPED_TRACE(#B);                                                                     \
    qv::blocks::B block;                                                                  \
    Numbers numbers;                                                                      \
    MEMBERS(QV_FILL_)                                                                     \
    auto u = one_binding<qv::blocks::B>("b");                                             \
    const qv::Slot* slot = u.find("b");                                                   \
    ASSERT_NE(slot, nullptr);                                                             \
    ASSERT_TRUE(u.write("b", block).ok());                                                \
    std::span<const std::byte> slot_bytes = u.shadow().subspan(slot->offset, slot->size); \
    MEMBERS(QV_EXPECT_)                                                                   \
  } while (0)

TEST(BlockWrite, ScalarsTakeTheirConversion) {
  QV_CHECK_WRITE(MixParams, QV_MIX_PARAMS);        // u32 and f32 side by side, vec2f
  QV_CHECK_WRITE(BrushSim, QV_BRUSH_SIM);          // u32 lanes among f32 lanes
  QV_CHECK_WRITE(FastParams, QV_FAST_PARAMS);      // all u32, padding included
  QV_CHECK_WRITE(ThreadGrid, QV_THREAD_GRID);      // all u32
  QV_CHECK_WRITE(CellParamsCells, QV_CELL_PARAMS_CELLS);
  QV_CHECK_BARE_WRITE(ScalarF32, QV_BARE_F32_);
}

// A vec3f takes 12 bytes but aligns to 16. The next member either moves into the last four bytes,
// as an f32 can, or leaves a gap there that must read as zero.
TEST(BlockWrite, VectorsFillTheirComponents) {
  QV_CHECK_WRITE(HaloPrefilter, QV_HALO_PREFILTER);  // vec3f with the gap after it
  QV_CHECK_WRITE(UpParams, QV_UP_PARAMS);            // two vec3f
  QV_CHECK_WRITE(BeamParams, QV_BEAM_PARAMS);        // f32 right after a vec3f
  QV_CHECK_WRITE(DitherTextParams, QV_DITHER_TEXT_PARAMS);
  QV_CHECK_WRITE(PaperPrintParams, QV_PAPER_PRINT_PARAMS);
  QV_CHECK_BARE_WRITE(Vec2U32, QV_BARE_VEC2U_);
  QV_CHECK_BARE_WRITE(Vec4U32, QV_BARE_VEC4U_);
}

TEST(BlockWrite, MatrixColumnByColumn) {
  QV_CHECK_WRITE(BrushView, QV_BRUSH_VIEW);
  // Column 1, row 0 at byte 16; column 0, row 1 at byte 4.
  qv::blocks::BrushView view;
  // Index 4c + r addresses column c, row r. These fixed byte positions do not depend on the lanes
  // helper, so a transposed write shows up here: 2.5 would land at byte 4 and -7.0 at byte 16.
  // Both values are exact in binary32.
  view.viewProj[4] = 2.5;
  view.viewProj[1] = -7.0;
  auto u = one_binding<qv::blocks::BrushView>("view");
  ASSERT_TRUE(u.write("view", view).ok());
  auto bytes = u.shadow().subspan(u.find("view")->offset);
  float c1r0, c0r1;
  std::memcpy(&c1r0, bytes.data() + 16, 4);
  std::memcpy(&c0r1, bytes.data() + 4, 4);
  EXPECT_EQ(c1r0, 2.5f);
  EXPECT_EQ(c0r1, -7.0f);
}

// Elements five apart take the same pattern positions, but the rounds keep them distinct: lane 0
// holds 0.1 and lane 20 holds 2000.1, so a write to the wrong element is caught.
TEST(BlockWrite, ArraysFillEveryElement) {
  QV_CHECK_WRITE(CctvCompose, QV_CCTV_COMPOSE);        // 32 callouts after a head
  QV_CHECK_WRITE(ThermalParams, QV_THERMAL_PARAMS);    // array at offset 0
  QV_CHECK_WRITE(GsParams, QV_GS_PARAMS);              // two arrays back to back
  QV_CHECK_WRITE(GlassParamsGlass, QV_GLASS_PARAMS_GLASS);
  QV_CHECK_WRITE(MovesParams, QV_MOVES_PARAMS);
  QV_CHECK_BARE_WRITE(Vec4F32Array9, QV_BARE_ARRAY9_);
}

TEST(BlockWrite, SpecialNumbers) {
  struct Row {
    double in;
    float f32;
    uint32_t u32;
    const char* why;
  } rows[] = {
      {1e39, INFINITY, 0, "beyond binary32: infinity; beyond 2^32: modulo"},
      {-1e39, -INFINITY, 0, "negative infinity; 1e39 is a multiple of 2^32"},
      {18446744073709555712.0, 18446744073709551616.0f, 4096u, "2^64 + 4096: modulo of an exact integer"},
      {16777217.0, 16777216.0f, 16777217u, "2^24 + 1 ties to even in binary32"},
      {-1.0, -1.0f, 4294967295u, "ToUint32 wraps"},
      {4294967301.0, 4294967296.0f, 5u, "2^32 + 5"},
      {-1e-46, -0.0f, 0u, "underflow keeps the sign"},
  };
  // The same double goes into a u32 member at byte 0 and an f32 member at byte 4, which shows the
  // two conversions side by side. The expected values are literals, independent of reference_u32.
  for (const Row& r : rows) {
    qv::blocks::MixParams m;
    m.mode = r.in;
    m.opacity = r.in;
    auto u = one_binding<qv::blocks::MixParams>("params");
    ASSERT_TRUE(u.write("params", m).ok());
    auto bytes = u.shadow().subspan(u.find("params")->offset);
    uint32_t mode;
    float opacity;
    std::memcpy(&mode, bytes.data(), 4);
    std::memcpy(&opacity, bytes.data() + 4, 4);
    EXPECT_EQ(mode, r.u32) << r.why;
    // Bits are compared because the last row expects -0.0f, which == would not tell from 0.0f.
    EXPECT_EQ(std::memcmp(&opacity, &r.f32, 4), 0) << r.why << ": " << opacity;
  }
}

// A binding accepts only the block of its own layout, also where the struct
// name or the size agree.
TEST(BlockWrite, SameStructNameOtherLayoutIsRefused) {
  // Pins the whole message: the label given to detached in one_binding, then the name of the
  // binding.
  const std::string refused = "qvstudio.test: the block written to b is not of its layout's type";
  {
    auto u = one_binding<qv::blocks::LookBlurPairLookBlurFinish>("b");
    auto r = u.write("b", qv::blocks::LookBlurPair{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), refused) << "LookBlurPair is 64 bytes, the finish program's 48";
    // The right type is still accepted after the refusal, so a rejected write does not block the
    // binding.
    EXPECT_TRUE(u.write("b", qv::blocks::LookBlurPairLookBlurFinish{}).ok());
  }
  {
    // With name and size equal, the member list is the one thing left to tell the two apart.
    auto u = one_binding<ToneGeometryHead>("b");
    auto r = u.write("b", qv::blocks::ToneGeometryParams{});
    ASSERT_FALSE(r.ok()) << "both 192 bytes, one has `source`";
    EXPECT_EQ(r.message(), refused);
  }
  {
    auto u = one_binding<qv::blocks::GlassParams>("b");
    EXPECT_FALSE(u.write("b", qv::blocks::GlassParamsGlass{}).ok()) << "both 144-byte GlassParams";
  }
  {
    // The reverse case: the members agree and the struct name alone differs, which is enough for a
    // refusal.
    auto u = one_binding<qv::blocks::Veil>("b");
    EXPECT_FALSE(u.write("b", qv::blocks::Cells{}).ok()) << "same shape, another struct";
  }
  {
    auto u = one_binding<qv::blocks::ThreadGrid>("b");
    EXPECT_FALSE(u.write("b", qv::blocks::Vec4U32{}).ok()) << "same lanes, bare type against struct";
  }
}

}  // namespace
