/*
 * Computes a x b + c with a single rounding from ordinary float and integer steps, and builds the
 * operand rows that exercise it. Operands are split into significands in [1, 2) and exponents, so
 * the error-free steps run far from overflow and underflow. The exponent is put back at the end,
 * where later special cases override earlier ones. The error terms hold only if the compiler
 * neither contracts nor reorders the float steps.
 */
#include "render/shared/wgsl/exact_fma_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace qv::test {
namespace {

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
float value(uint32_t b) { return std::bit_cast<float>(b); }

struct V2 {
  float x, y;
};

// The two members add up to a + b exactly, whichever operand is larger.
V2 two_sum(float a, float b) {
  const float s = a + b;
  const float bv = s - a;
  const float av = s - bv;
  return {s, (a - av) + (b - bv)};
}

// Rounds to 12 significant bits, leaving a remainder that also fits 12, so products of halves are
// exact. A carry may run into the exponent: the float just below 2 splits into 2 and -2^-23.
V2 split(float a) {
  const float hi = value((bits(a) + 0x800u) & 0xfffff000u);
  return {hi, a - hi};
}

struct Parts {
  uint32_t m;
  int32_t k;
};

// b = m x 2^k with |m| in [1, 2). Converting a subnormal's fraction to float normalises it: 2^-149
// has f = 1, s >> 23 = 127 and k = 127 - 149 - 127 = -149. A zero comes out with |m| = 1, which
// the caller must override.
Parts parts(uint32_t b) {
  const uint32_t e = (b >> 23) & 0xffu;
  const uint32_t f = b & 0x007fffffu;
  const uint32_t s = bits(static_cast<float>(f));
  const uint32_t frac = e == 0 ? (s & 0x007fffffu) : f;
  const int32_t k = (e == 0 ? static_cast<int32_t>(s >> 23) - 149 : static_cast<int32_t>(e)) - 127;
  return {(b & 0x80000000u) | 0x3f800000u | frac, k};
}

float product_error(float a, float b, float p) {
  const V2 sa = split(a), sb = split(b);
  float e = sa.x * sb.x - p;
  e = e + sa.x * sb.y;
  e = e + sa.y * sb.x;
  return e + sa.y * sb.y;
}

V2 fma_parts(float a, float b, float c, bool c_zero) {
  const float p = a * b;
  const float e = product_error(a, b, p);
  if (c_zero) return {p, e};
  const V2 t = two_sum(c, p);
  const V2 u = two_sum(t.y, e);
  const uint32_t vb = bits(u.x), eb = bits(u.y);
  // Rounds to odd: when something was lost and the last bit is even, step towards the lost part,
  // up in magnitude if the signs agree. The final sum then cannot mistake an inexact value for a
  // tie.
  const uint32_t toward = ((vb ^ eb) & 0x80000000u) == 0 ? vb + 1 : vb - 1;
  return two_sum(t.x, value(((eb & 0x7fffffffu) != 0 && (vb & 1u) == 0) ? toward : vb));
}

int32_t clamp32(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

float exact_fma_model(float a, float b, float c, bool subnormals) {
  const uint32_t ab = bits(a), bb = bits(b), cb = bits(c);
  const bool finite = (ab & 0x7fffffffu) < 0x7f800000u && (bb & 0x7fffffffu) < 0x7f800000u;
  const bool c_finite = (cb & 0x7fffffffu) < 0x7f800000u;
  const bool zero_product = (ab & 0x7fffffffu) == 0 || (bb & 0x7fffffffu) == 0;
  const bool c_zero = (cb & 0x7fffffffu) == 0;
  // With c zero the plain product already rounds once. Zero products go apart, since the sum is -0
  // only when product and c are both -0.
  if (subnormals && c_zero) {
    const float p = a * b;
    return zero_product && finite ? value((ab ^ bb) & cb & 0x80000000u) : p;
  }
  const Parts pa = parts(ab), pb = parts(bb), pc = parts(cb);
  const int32_t k = pa.k + pb.k;
  const int32_t d = pc.k - k;
  // Below 2^-60 of the product's scale c only tips the rounding, so its sign and a bare 2^-60
  // stand in for it.
  const uint32_t c_frac = d < -60 ? 0u : (pc.m & 0x007fffffu);
  const float c_scaled =
      c_zero ? 0.0f
             : value((cb & 0x80000000u) | (static_cast<uint32_t>(clamp32(d, -60, 30) + 127) << 23) | c_frac);
  const V2 w = fma_parts(value(pa.m), value(pb.m), c_scaled, c_zero);

  const uint32_t wb = bits(w.x);
  const uint32_t sign = wb & 0x80000000u;
  const int32_t e = static_cast<int32_t>((wb >> 23) & 0xffu) - 127 + k;
  uint32_t out = (wb & 0x807fffffu) | (static_cast<uint32_t>(clamp32(e + 127, 1, 254)) << 23);
  if (e > 127) out = sign | 0x7f800000u;
  const uint32_t rest = bits(w.y);
  // A subnormal result must not be rounded twice, so the remainder's direction is kept as one unit
  // below the last bit. 2^-150 shifts by 25 and ties to 0; with a remainder above it, 2^24 + 1
  // rounds to 1.
  const uint32_t nudge = (rest & 0x7fffffffu) == 0 ? 0u : (((rest ^ wb) & 0x80000000u) == 0 ? 1u : 0xffffffffu);
  const uint32_t m2 = (((wb & 0x007fffffu) | 0x00800000u) << 1) + nudge;
  const uint32_t n2 = static_cast<uint32_t>(clamp32(-125 - e, 2, 31));
  const uint32_t rounded = (m2 + (1u << (n2 - 1)) - 1u + ((m2 >> n2) & 1u)) >> n2;
  if (e < -126) out = sign | rounded;
  // A cancelled sum has no exponent of its own, so whatever was assembled from k is replaced by
  // +0.
  if ((wb & 0x7fffffffu) == 0) out = 0;
  // Past 2^30 the product, below 4 in this scale, is under half a unit of c.
  float r = !c_zero && d > 30 ? c : value(out);
  const float zero_sum = value(c_zero ? ((ab ^ bb) & cb & 0x80000000u) : cb);
  if (zero_product && finite) r = zero_sum;
  // An infinite c is returned as it is, since a finite a x b could overflow to the other infinity
  // and make NaN.
  if (!(finite && c_finite)) r = !finite ? a * b + c : c;
  return r;
}

bool same_float(float got, float want) {
  if (std::isnan(want)) return std::isnan(got);
  // Comparing bits tells +0 from -0, which == would not.
  return bits(got) == bits(want);
}

std::vector<FmaRow> fma_rows(size_t count, uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto u32 = [&]() { return static_cast<uint32_t>(rng()); };
  auto with_exponent = [&](int lo, int hi) {
    const int e = lo + static_cast<int>(rng() % static_cast<uint64_t>(hi - lo + 1));
    return std::ldexp(1.0f + static_cast<float>(u32() & 0x7fffffu) * 0x1p-23f, e) * (u32() & 1 ? -1.0f : 1.0f);
  };
  auto ulp = [](float x) {
    const float m = std::fabs(x);
    return std::nextafter(m, std::numeric_limits<float>::infinity()) - m;
  };
  std::vector<FmaRow> rows;
  rows.reserve(count * 9 + 4096);
  for (size_t i = 0; i < count; ++i) {
    // Random bit patterns, specials included.
    rows.push_back({value(u32()), value(u32()), value(u32())});
    // Moderate values.
    rows.push_back({with_exponent(-20, 20), with_exponent(-20, 20), with_exponent(-40, 40)});
    // Cancellation: c within a few units of -a*b.
    {
      const float a = with_exponent(-60, 60), b = with_exponent(-60, 60);
      const float p = a * b;
      // With no offset the fused answer is exactly p's rounding error, which a separately rounded
      // product would lose.
      const float c = -p + static_cast<float>(static_cast<int>(rng() % 9) - 4) * ulp(p);
      rows.push_back({a, b, c});
    }
    // Ties: 12-bit operands, c a half unit of the product away, give or take.
    {
      // 12-bit by 12-bit products fit 24 bits, so p is exact and a half-unit c makes a true tie.
      const float a = std::ldexp(static_cast<float>((u32() & 0x7ffu) | 0x800u), -11 + static_cast<int>(rng() % 40) - 20);
      const float b = std::ldexp(static_cast<float>((u32() & 0x7ffu) | 0x800u), -11 + static_cast<int>(rng() % 40) - 20);
      const float p = a * b;
      const float half = ulp(p) * 0.5f;
      const float tiny = std::ldexp(1.0f, static_cast<int>(rng() % 40) - 60) * half;
      const int pick = static_cast<int>(rng() % 4);
      const float c = pick == 0 ? half : pick == 1 ? -half : pick == 2 ? half + tiny : -half - tiny;
      rows.push_back({a, b, c});
    }
    // Subnormal results: tiny products, with and without cancellation.
    {
      const float a = with_exponent(-150, -20), b = with_exponent(-100, -1);
      const float p = a * b;
      const int pick = static_cast<int>(rng() % 3);
      const float c = pick == 0   ? -p + static_cast<float>(static_cast<int>(rng() % 7) - 3) * 0x1p-149f
                      : pick == 1 ? value(u32() & 0x807fffffu)
                                  : with_exponent(-126, -110);
      rows.push_back({a, b, c});
    }
    // Near overflow: products about 2^128, c about FLT_MAX.
    {
      // The exponents add up to 126, 127 or 128, on both sides of overflow.
      const float a = with_exponent(60, 127), b = std::ldexp(with_exponent(0, 0), 127 - static_cast<int>(std::ilogb(a)) + static_cast<int>(rng() % 3) - 1);
      const float c = rng() % 2 ? with_exponent(120, 127) : -a * b;
      rows.push_back({a, b, c});
    }
    // c far from the product, about the scales where it stops counting.
    {
      const float a = with_exponent(-30, 30), b = with_exponent(-30, 30);
      const int pe = std::ilogb(a) + std::ilogb(b);
      // Offsets around the clamp at -60, the half-unit distance near 24 and the switch to c past
      // 30.
      const int far[] = {-63, -62, -61, -60, -59, -58, -26, -25, -24, 24, 25, 28, 29, 30, 31, 32, 33};
      const int d = far[rng() % std::size(far)];
      rows.push_back({a, b, with_exponent(pe + d, pe + d)});
    }
    // Zeros of either sign against products of any size.
    {
      const float z = rng() % 2 ? 0.0f : -0.0f;
      const int pick = static_cast<int>(rng() % 3);
      // Clearing one exponent bit keeps the field from reaching 255, so x is finite.
      const float x = value(u32() & 0xff7fffffu);
      if (pick == 0) rows.push_back({x, value(u32() & 0xff7fffffu), z});
      if (pick == 1) rows.push_back({z, x, with_exponent(-149, 127)});
      if (pick == 2) rows.push_back({x, z, z == 0.0f ? -0.0f : 0.0f});
    }
    // Operands at the ends of the range.
    rows.push_back({value(u32() & 0x807fffffu), with_exponent(100, 127), with_exponent(-60, 60)});
  }
  const float specials[] = {0.0f,
                            -0.0f,
                            1.0f,
                            -1.0f,
                            0x1p-149f,
                            -0x1p-149f,
                            0x1p-126f,
                            0x1.fffffep-127f,
                            std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            0x1p64f,
                            0x1p-64f,
                            3.0f};
  // 16 values in three places give the 4096 rows reserved above; 2^64 squared overflows and 2^-64
  // squared is subnormal.
  for (float a : specials)
    for (float b : specials)
      for (float c : specials) rows.push_back({a, b, c});
  return rows;
}

}  // namespace qv::test
