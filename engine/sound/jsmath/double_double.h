// Private to jsmath: double-double primitives shared by the kernels and the
// table construction. The order of operations inside each one is part of the
// result; include only from code built with EXACT_FP (no contraction).
#pragma once

// Lanes never cross a call: every function taking them is inlined.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <bit>
#include <cmath>
#include <cstdint>

#include "sound/jsmath/clones.h"
#include "sound/jsmath/jsmath.h"

namespace qvsound::jsmath::dd {

using DD = DoubleDouble;

// The primitives below take any T with elementwise IEEE + - * /: double, or
// a vector of four doubles for independent values at once (`Lanes`); the
// double-double forms are the same operations on T = double.
template <class T>
struct Pair {
  T hi;
  T lo;
};

using Lanes = double __attribute__((vector_size(32)));
inline constexpr int lane_count = 4;

// v in every lane.
template <class T>
QV_ALWAYS_INLINE T splat(double v) {
  return T{} + v;
}
template <class T>
QV_ALWAYS_INLINE Pair<T> splat(DD v) {
  return {splat<T>(v.hi), splat<T>(v.lo)};
}

QV_ALWAYS_INLINE double fma_of(double a, double b, double c) { return std::fma(a, b, c); }
QV_ALWAYS_INLINE Lanes fma_of(Lanes a, Lanes b, Lanes c) {
  Lanes r;
  for (int l = 0; l < lane_count; ++l) r[l] = std::fma(a[l], b[l], c[l]);
  return r;
}

template <class T>
QV_ALWAYS_INLINE Pair<T> two_sum_of(T a, T b) {
  const T s = a + b;
  const T v = s - a;
  const T e = (a - (s - v)) + (b - v);
  return {s, e};
}

// Only where |a| >= |b|.
template <class T>
QV_ALWAYS_INLINE Pair<T> quick_two_sum_of(T a, T b) {
  const T s = a + b;
  const T e = b - (s - a);
  return {s, e};
}

template <class T>
QV_ALWAYS_INLINE Pair<T> add_of(Pair<T> x, Pair<T> y) {
  Pair<T> s = two_sum_of(x.hi, y.hi);
  const Pair<T> t = two_sum_of(x.lo, y.lo);
  s.lo = s.lo + t.hi;
  s = quick_two_sum_of(s.hi, s.lo);
  s.lo = s.lo + t.lo;
  return quick_two_sum_of(s.hi, s.lo);
}

template <class T>
QV_ALWAYS_INLINE Pair<T> mul_of(Pair<T> x, Pair<T> y) {
  const T p = x.hi * y.hi;
  const T e = fma_of(x.hi, y.hi, -p);
  const T q = ((x.hi * y.lo) + (x.lo * y.hi)) + e;
  return quick_two_sum_of(p, q);
}

// b * q as a double-double, for the accurate division.
template <class T>
QV_ALWAYS_INLINE Pair<T> mul_d_for_div_of(Pair<T> b, T q) {
  const T p = b.hi * q;
  return quick_two_sum_of(p, (b.lo * q) + fma_of(b.hi, q, -p));
}

template <class T>
QV_ALWAYS_INLINE Pair<T> sub_of(Pair<T> x, Pair<T> y) {
  return add_of(x, Pair<T>{-y.hi, -y.lo});
}

template <class T>
QV_ALWAYS_INLINE Pair<T> div_of(Pair<T> a, Pair<T> b) {
  const T q1 = a.hi / b.hi;
  Pair<T> r = sub_of(a, mul_d_for_div_of(b, q1));
  const T q2 = r.hi / b.hi;
  r = sub_of(r, mul_d_for_div_of(b, q2));
  const T q3 = r.hi / b.hi;
  return add_of(quick_two_sum_of(q1, q2), Pair<T>{q3, T{}});
}

inline DD dd_of(Pair<double> p) { return {p.hi, p.lo}; }
inline Pair<double> pair_of(DD x) { return {x.hi, x.lo}; }

inline DD two_sum(double a, double b) { return dd_of(two_sum_of(a, b)); }
inline DD quick_two_sum(double a, double b) { return dd_of(quick_two_sum_of(a, b)); }

inline DD two_prod(double a, double b) {
  const double p = a * b;
  return {p, std::fma(a, b, -p)};
}

inline DD neg(DD x) { return {-x.hi, -x.lo}; }
inline DD add(DD x, DD y) { return dd_of(add_of(pair_of(x), pair_of(y))); }
inline DD sub(DD x, DD y) { return add(x, neg(y)); }
inline DD mul(DD x, DD y) { return dd_of(mul_of(pair_of(x), pair_of(y))); }
inline DD mul_d_for_div(DD b, double q) { return dd_of(mul_d_for_div_of(pair_of(b), q)); }
inline DD div(DD a, DD b) { return dd_of(div_of(pair_of(a), pair_of(b))); }

inline DD div_d(DD x, double d) {
  const double q1 = x.hi / d;
  const double p = q1 * d;
  const double pe = std::fma(q1, d, -p);
  const double q2 = (((x.hi - p) - pe) + x.lo) / d;
  return quick_two_sum(q1, q2);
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
template <class T>
QV_ALWAYS_INLINE Pair<T> k_ln2_of(T k) {
  const T p = k * LN2_HI;
  return add_of(Pair<T>{p, fma_of(k, splat<T>(LN2_HI), -p)}, Pair<T>{k * LN2_MID, k * LN2_LO});
}
inline DD k_ln2(double k) { return dd_of(k_ln2_of(k)); }

// Significand in [1, 2) (halved above sqrt 2) and exponent of a finite x > 0.
struct Split {
  double m;
  double e;
};
Split split(double x);

}  // namespace qvsound::jsmath::dd
