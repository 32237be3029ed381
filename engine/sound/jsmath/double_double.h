// Private to jsmath: double-double primitives shared by the kernels and the
// table construction. The order of operations inside each one is part of the
// result; include only from code built with EXACT_FP (no contraction).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "sound/jsmath/jsmath.h"

namespace qvsound::jsmath::dd {

using DD = DoubleDouble;

inline DD two_sum(double a, double b) {
  const double s = a + b;
  const double v = s - a;
  const double e = (a - (s - v)) + (b - v);
  return {s, e};
}

// Only where |a| >= |b|.
inline DD quick_two_sum(double a, double b) {
  const double s = a + b;
  const double e = b - (s - a);
  return {s, e};
}

inline DD two_prod(double a, double b) {
  const double p = a * b;
  return {p, std::fma(a, b, -p)};
}

inline DD neg(DD x) { return {-x.hi, -x.lo}; }

inline DD add(DD x, DD y) {
  DD s = two_sum(x.hi, y.hi);
  const DD t = two_sum(x.lo, y.lo);
  s.lo = s.lo + t.hi;
  s = quick_two_sum(s.hi, s.lo);
  s.lo = s.lo + t.lo;
  return quick_two_sum(s.hi, s.lo);
}

inline DD sub(DD x, DD y) { return add(x, neg(y)); }

inline DD mul(DD x, DD y) {
  const double p = x.hi * y.hi;
  const double e = std::fma(x.hi, y.hi, -p);
  const double q = ((x.hi * y.lo) + (x.lo * y.hi)) + e;
  return quick_two_sum(p, q);
}

inline DD div_d(DD x, double d) {
  const double q1 = x.hi / d;
  const double p = q1 * d;
  const double pe = std::fma(q1, d, -p);
  const double q2 = (((x.hi - p) - pe) + x.lo) / d;
  return quick_two_sum(q1, q2);
}

// b * q as a double-double, for the accurate division.
inline DD mul_d_for_div(DD b, double q) {
  const double p = b.hi * q;
  return quick_two_sum(p, (b.lo * q) + std::fma(b.hi, q, -p));
}

inline DD div(DD a, DD b) {
  const double q1 = a.hi / b.hi;
  DD r = sub(a, mul_d_for_div(b, q1));
  const double q2 = r.hi / b.hi;
  r = sub(r, mul_d_for_div(b, q2));
  const double q3 = r.hi / b.hi;
  return add(quick_two_sum(q1, q2), {q3, 0.0});
}

inline double round_half_away(double v) { return std::trunc(v + std::copysign(0.49999999999999994, v)); }

constexpr double bits(std::uint64_t b) { return std::bit_cast<double>(b); }

// ln 2 in three parts.
inline constexpr double LN2_HI = bits(0x3fe62e42fefa39efull);
inline constexpr double LN2_MID = bits(0x3c7abc9e3b39803full);
inline constexpr double LN2_LO = bits(0x3907b57a079a1934ull);
inline constexpr DD LOG2E{bits(0x3ff71547652b82feull), bits(0x3c7777d0ffda0d24ull)};
inline constexpr double SQRT2_F64 = bits(0x3ff6a09e667f3bcdull);

// k * ln 2 as a double-double, k integer-valued.
inline DD k_ln2(double k) {
  const double p = k * LN2_HI;
  return add({p, std::fma(k, LN2_HI, -p)}, {k * LN2_MID, k * LN2_LO});
}

// Significand in [1, 2) (halved above sqrt 2) and exponent of a finite x > 0.
struct Split {
  double m;
  double e;
};
Split split(double x);

}  // namespace qvsound::jsmath::dd
