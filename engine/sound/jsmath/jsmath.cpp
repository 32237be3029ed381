/*
 * Computes elementary functions with reproducible bits, mostly by carrying intermediates as
 * double-doubles and rounding late. The trigonometric functions reduce the argument to a quadrant
 * and a remainder, then sum a series. exp and the logarithms look up a nearby value in the shared
 * *tables::TABLES and correct it with a short polynomial. The array logarithms work on four lanes
 * at a time: they try a cheaper estimate, test whether its rounding is certain, and otherwise run
 * the full computation, so their results match the scalar functions.
 */
#include "sound/jsmath/jsmath.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "sound/jsmath/double_double.h"
#include "sound/jsmath/script.h"

namespace qvsound::jsmath {

using dd::bits;
using dd::DD;

namespace {

constexpr double QUIET_NAN = bits(0x7ff8000000000000ull);

constexpr double TWO_OVER_PI = bits(0x3fe45f306dc9c883ull);
// pi/2 in four parts of falling size. reduce subtracts k times each in turn, which keeps far more
// bits of the remainder than one double constant could.
constexpr double P1 = bits(0x3ff921fb54442d18ull);
constexpr double P2 = bits(0x3c91a62633145c07ull);
constexpr double P3 = bits(0xb91f1976b7ed8fbcull);
constexpr double P4 = bits(0x35b4cf98e804177dull);

// 64 / ln 2, followed by ln 2 / 64 in three parts, for the reduction in exp.
constexpr double INV_LN2_64 = bits(0x40571547652b82feull);
constexpr double LN2_64_HI = bits(0x3f862e42fefa39efull);
constexpr double LN2_64_MID = bits(0x3c1abc9e3b39803full);
constexpr double LN2_64_LO = bits(0x38a7b57a079a1934ull);
// The largest double is about e^709.78, and e^-745.2 is under half the smallest subnormal, so
// beyond these limits the answer is known without computing.
constexpr double EXP_OVER = bits(0x40862e6666666666ull);   // 709.8
constexpr double EXP_UNDER = bits(0xc08749999999999aull);  // -745.2

constexpr DD LOG10_2{bits(0x3fd34413509f79ffull), bits(0xbc49dc1da994fd21ull)};
constexpr DD LOG10E{bits(0x3fdbcb7b1526e50eull), bits(0x3c695355baaafad3ull)};

// 1/j!, j = 0 ... 11, nearest double-doubles.
constexpr DD INV_FACT[12] = {
    {bits(0x3ff0000000000000ull), 0.0},
    {bits(0x3ff0000000000000ull), 0.0},
    {bits(0x3fe0000000000000ull), 0.0},
    {bits(0x3fc5555555555555ull), bits(0x3c65555555555555ull)},
    {bits(0x3fa5555555555555ull), bits(0x3c45555555555555ull)},
    {bits(0x3f81111111111111ull), bits(0x3c01111111111111ull)},
    {bits(0x3f56c16c16c16c17ull), bits(0xbbef49f49f49f49full)},
    {bits(0x3f2a01a01a01a01aull), bits(0x3b6a01a01a01a01aull)},
    {bits(0x3efa01a01a01a01aull), bits(0x3b3a01a01a01a01aull)},
    {bits(0x3ec71de3a556c734ull), bits(0xbb6c154f8ddc6c00ull)},
    {bits(0x3e927e4fb7789f5cull), bits(0x3b3cbbc05b4fa99aull)},
    {bits(0x3e5ae64567f544e4ull), bits(0xbafc062e06d1f209ull)},
};

// 1/k for k = 3, 5, ..., 13, nearest double-doubles.
constexpr DD INV_3{bits(0x3fd5555555555555ull), bits(0x3c75555555555555ull)};
constexpr DD INV_5{bits(0x3fc999999999999aull), bits(0xbc6999999999999aull)};
constexpr DD INV_7{bits(0x3fc2492492492492ull), bits(0x3c62492492492492ull)};
constexpr DD INV_9{bits(0x3fbc71c71c71c71cull), bits(0x3c5c71c71c71c71cull)};
constexpr DD INV_11{bits(0x3fb745d1745d1746ull), bits(0xbc4745d1745d1746ull)};
constexpr DD INV_13{bits(0x3fb3b13b13b13b14ull), bits(0xbc53b13b13b13b14ull)};

// 2^n for a normal exponent (-1022 <= n <= 1023).
double two_to(std::int64_t n) { return bits(static_cast<std::uint64_t>(n + 1023) << 52); }

constexpr double SMALLEST_SUBNORMAL = bits(1ull);  // 2^-1074

// Sums the alternating series from its smallest term inward, as g = 1 - z g / (f (f - 1)).
// Starting at 31 the divisors end with 5 * 4 and 3 * 2, which gives sin(r) / r; starting at 30
// they end with 4 * 3 and 2 * 1, which gives cos(r).
DD series_loop(DD z, int first) {
  DD g{1.0, 0.0};
  for (int f = first; f >= first - 28; f -= 2) {
    const DD t = dd::div_d(dd::mul(z, g), static_cast<double>(f * (f - 1)));
    g = dd::add({1.0, 0.0}, dd::neg(t));
  }
  return g;
}

}  // namespace

namespace chrome {

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The helper adds the largest double
// below 0.5, because adding 0.5 itself to 0.49999999999999994 would round up to 1.
double round(double v) { return dd::round_half_away(v); }

// Writes x as k pi/2 + r with k the nearest integer, and returns r as hi + lo with k mod 4. For x
// = 3, k = round(1.91) = 2 and r = 3 - pi = -0.1416, so sin takes case 2 and returns -sin(-0.1416)
// = 0.1411.
Reduced reduce(double x) {
  const double k = dd::round_half_away(x * TWO_OVER_PI);
  if (k == 0.0) return {x, 0.0, 0};
  const double kp1 = k * P1;
  DD r = dd::two_sum(x, -kp1);
  // kp1 is a rounded product; the fma gives exactly what the rounding lost, which would otherwise
  // spoil the low bits of r.
  r = dd::add(r, {-std::fma(k, P1, -kp1), 0.0});
  r = dd::sub(r, dd::two_prod(k, P2));
  r = dd::sub(r, dd::two_prod(k, P3));
  r = dd::add(r, {-P4 * k, 0.0});
  // Masking also places negative k: -1 becomes 3, and sin(r - pi/2) is indeed -cos(r).
  const auto quadrant = static_cast<std::uint32_t>(js::to_i64(k) & 3);
  return {r.hi, r.lo, quadrant};
}

double sin_dd(double r_hi, double r_lo) {
  const DD r{r_hi, r_lo};
  const DD g = series_loop(dd::mul(r, r), 31);
  return dd::mul(r, g).hi;
}

double cos_dd(double r_hi, double r_lo) {
  const DD r{r_hi, r_lo};
  return series_loop(dd::mul(r, r), 30).hi;
}

double sin(double x) {
  if (!std::isfinite(x)) return QUIET_NAN;
  // Keeps the sign of -0.0, which the double-double product would turn into +0.0.
  if (x == 0.0) return x;
  const Reduced r = reduce(x);
  // Each added quarter turn moves sin(r) on to cos(r), -sin(r) and -cos(r).
  switch (r.quadrant) {
    case 0: return sin_dd(r.hi, r.lo);
    case 1: return cos_dd(r.hi, r.lo);
    case 2: return -sin_dd(r.hi, r.lo);
    default: return -cos_dd(r.hi, r.lo);
  }
}

double cos(double x) {
  if (!std::isfinite(x)) return QUIET_NAN;
  const Reduced r = reduce(x);
  // The same cycle one step ahead: cos(r), -sin(r), -cos(r), sin(r).
  switch (r.quadrant) {
    case 0: return cos_dd(r.hi, r.lo);
    case 1: return -sin_dd(r.hi, r.lo);
    case 2: return -cos_dd(r.hi, r.lo);
    default: return sin_dd(r.hi, r.lo);
  }
}

QV_FMA_CLONES double exp(double x) {
  if (std::isnan(x)) return x;
  if (x > EXP_OVER) return std::numeric_limits<double>::infinity();
  if (x < EXP_UNDER) return 0.0;

  const double k = dd::round_half_away(x * INV_LN2_64);
  DD r = dd::sub({x, 0.0}, dd::two_prod(k, LN2_64_HI));
  r = dd::sub(r, dd::two_prod(k, LN2_64_MID));
  r = dd::add(r, {-LN2_64_LO * k, 0.0});

  // Horner's scheme from 1/11! down to 1, for e^r.
  DD poly = INV_FACT[11];
  for (int j = 10; j >= 0; --j) poly = dd::add(INV_FACT[j], dd::mul(poly, r));

  const Tables& tables = *tables::TABLES;
  const std::int64_t n = js::to_i64(k);
  // The mask and the shift both round towards minus infinity, so they stay consistent for negative
  // n: -1 gives entry 63 and m = -1.
  const DD t = tables.exp[static_cast<std::size_t>(n & 63)];
  const std::int64_t m = n >> 6;

  const double p = t.hi * poly.hi;
  // q gathers the cross terms and the rounding error of p, so s is the product rounded once.
  const double q = ((poly.hi * t.lo) + (poly.lo * t.hi)) + std::fma(t.hi, poly.hi, -p);
  const double s = p + q;

  // 2^1024 is not a finite double, so the scaling is done in two steps. A result too large for a
  // double becomes infinity here.
  if (m >= 1024) return (s * two_to(1023)) * 2.0;  // m is exactly 1024 here
  // s can fall slightly below 1 when j is 0, yet s * 2^-1021 is still a normal number. The scaling
  // is therefore exact and adds no second rounding.
  if (m >= -1021) return s * two_to(m);
  if (m < -1076) return 0.0;
  // Subnormal result: round s + e to a multiple of 2^-1074 once, ties to even.
  const double e = q - (s - p);
  const double unit = two_to(-1074 - m);  // 2^(-1074 - m), 2^-52 ... 4
  // Dividing by a power of two is exact, so t_units is s counted in steps of 2^-1074.
  const double t_units = s / unit;
  double f = std::floor(t_units);
  const double g = (e / unit) + (t_units - f);
  // e decides near ties that s alone would show as exact halves. With e = 0, 2.5 stays at 2 and
  // 3.5 goes to 4; with a slightly negative e, 3.5 goes to 3.
  if (g > 0.5 || (g == 0.5 && std::fmod(f, 2.0) == 1.0)) f = f + 1.0;
  return f * SMALLEST_SUBNORMAL;
}

}  // namespace chrome

namespace dd {

Split split(double x) {
  // A subnormal has no implicit leading bit, so it is first scaled exactly by 2^54, and the
  // exponent is corrected by the same 54.
  const bool scaled = x < bits(0x0010000000000000ull);  // 2^-1022
  const double xs = scaled ? x * two_to(54) : x;
  const auto b = std::bit_cast<std::uint64_t>(xs);
  const auto field = static_cast<std::int64_t>((b >> 52) & 0x7ff);
  double m = bits((b & 0x000fffffffffffffull) | (1023ull << 52));
  double e = static_cast<double>(field - 1023 - (scaled ? 54 : 0));
  // Keeps m within about 0.7071 to 1.4142. For 12, m = 1.5 and e = 3 become 0.75 and 4. An x just
  // below 1 gets e = 0, so no large k ln 2 has to cancel against ln m.
  if (m > SQRT2_F64) {
    m = m * 0.5;
    e = e + 1.0;
  }
  return {m, e};
}

}  // namespace dd

namespace chrome {

namespace {

constexpr double SMALLEST_NORMAL = bits(0x0010000000000000ull);  // 2^-1022
constexpr double TWO_52 = bits(0x4330000000000000ull);
constexpr double SQRT2_F64_LANES = dd::SQRT2_F64;

// ln x = k ln 2 + hi + lo, with k integer-valued. T is one double or four lanes.
template <class T>
struct LogPartsOf {
  T k, hi, lo;
};

// The double overloads ignore the lane number, so the lane loop in log_parts_of compiles for both
// types.
QV_ALWAYS_INLINE void set_lane(double& v, int, double x) { v = x; }
QV_ALWAYS_INLINE void set_lane(dd::Lanes& v, int l, double x) { v[l] = x; }
QV_ALWAYS_INLINE double get_lane(double v, int) { return v; }
QV_ALWAYS_INLINE double get_lane(dd::Lanes v, int l) { return v[l]; }
template <class T>
constexpr int lanes_of = std::is_same_v<T, double> ? 1 : dd::lane_count;

// log_parts of every lane of x (each finite and above 0).
template <class T>
QV_ALWAYS_INLINE LogPartsOf<T> log_parts_of(T x) {
  const Tables& tables = *tables::TABLES;
  T m{}, e{}, c{};
  dd::Pair<T> big_l{};
  bool done = false;
  if constexpr (std::is_same_v<T, dd::Lanes>) {
    bool normal = true;
    // One subnormal lane sends all four through dd::split below, since the bit tricks here rely on
    // the implicit leading bit.
    for (int l = 0; l < dd::lane_count; ++l) normal = normal && x[l] >= SMALLEST_NORMAL;
    if (normal) {
      // dd::split and the table index of every lane at once, in integer
      // lanes: the same values, exactly.
      using U = std::uint64_t __attribute__((vector_size(32)));
      using I = std::int32_t __attribute__((vector_size(16)));
      U b;
      std::memcpy(&b, &x, sizeof b);
      const U mb = (b & 0x000fffffffffffffull) | (1023ull << 52);
      const U fb = ((b >> 52) & 0x7ff) | 0x4330000000000000ull;  // 2^52 + exponent field
      T fd;
      std::memcpy(&m, &mb, sizeof m);
      std::memcpy(&fd, &fb, sizeof fd);
      // The exponent field sits in the low bits of 2^52, so subtracting 2^52 leaves it as an exact
      // double: a field of 1026 gives 1026 - 1023 = 3.
      e = (fd - TWO_52) - 1023.0;
      const auto above = m > SQRT2_F64_LANES;
      m = above ? m * 0.5 : m;
      e = above ? e + 1.0 : e;
      const T v = (m - 1.0) * 128.0;
      U vb, hb;
      std::memcpy(&vb, &v, sizeof vb);
      // Pastes the sign of v onto the rounding offset, which is copysign done in integer lanes.
      hb = (vb & 0x8000000000000000ull) | std::bit_cast<std::uint64_t>(0.49999999999999994);
      T half;
      std::memcpy(&half, &hb, sizeof half);
      const I j = __builtin_convertvector(v + half, I) + 37;  // trunc, as round_half_away
      for (int l = 0; l < dd::lane_count; ++l) {
        const auto at = static_cast<std::size_t>(j[l]);
        c[l] = tables.reciprocal[at];
        big_l.hi[l] = tables.log[at].hi;
        big_l.lo[l] = tables.log[at].lo;
      }
      done = true;
    }
  }
  // Runs once for a double, or for each lane when the block above did not apply.
  for (int l = 0; !done && l < lanes_of<T>; ++l) {
    const dd::Split sp = dd::split(get_lane(x, l));
    // (m - 1) * 128 runs from about -37.5 to 53.02, so j lies in 0 ... 90. For m = 0.75 it is -32
    // + 37 = 5.
    const std::size_t j = js::to_index(dd::round_half_away((sp.m - 1.0) * 128.0) + 37.0);
    set_lane(m, l, sp.m);
    set_lane(e, l, sp.e);
    set_lane(c, l, tables.reciprocal[j]);
    set_lane(big_l.hi, l, tables.log[j].hi);
    set_lane(big_l.lo, l, tables.log[j].lo);
  }

  const T mc = m * c;
  // y = m c - 1 without error: the fma restores what rounding mc dropped. As ln m = ln(m c) - ln
  // c, the log entry taken at the same index has to stand for -ln c.
  const dd::Pair<T> y = dd::add_of(dd::two_sum_of(mc, dd::splat<T>(-1.0)), dd::Pair<T>{dd::fma_of(m, c, -mc), T{}});
  // With s = y / (2 + y), ln(1 + y) = 2 s (1 + s^2/3 + s^4/5 + ...). Only even powers appear in
  // the bracket, so few terms are enough.
  const dd::Pair<T> s = dd::div_of(y, dd::add_of(dd::Pair<T>{dd::splat<T>(2.0), T{}}, y));
  const dd::Pair<T> z = dd::mul_of(s, s);

  dd::Pair<T> poly = dd::add_of(dd::mul_of(z, dd::splat<T>(INV_13)), dd::splat<T>(INV_11));
  for (const DD& inv : {INV_9, INV_7, INV_5, INV_3}) poly = dd::add_of(dd::mul_of(poly, z), dd::splat<T>(inv));
  poly = dd::add_of(dd::mul_of(poly, z), dd::Pair<T>{dd::splat<T>(1.0), T{}});

  const dd::Pair<T> q = dd::mul_of(dd::Pair<T>{2.0 * s.hi, 2.0 * s.lo}, poly);
  const dd::Pair<T> r = dd::add_of(big_l, q);
  return {e, r.hi, r.lo};
}

// Adds k ln 2 last and rounds by keeping the high part.
template <class T>
QV_ALWAYS_INLINE T log_of_parts(const LogPartsOf<T>& lp) {
  return dd::add_of(dd::k_ln2_of(lp.k), dd::Pair<T>{lp.hi, lp.lo}).hi;
}

}  // namespace

// x must be finite and above 0; the scalar logarithms run log_special first to ensure this.
QV_FMA_CLONES LogParts log_parts(double x) {
  const LogPartsOf<double> lp = log_parts_of(x);
  return {lp.k, lp.hi, lp.lo};
}

namespace {

// The shared special cases of the logarithms; true when `out` is the answer.
bool log_special(double x, double& out) {
  // -0.0 is not below zero, so it passes on to the zero case and gives minus infinity.
  if (std::isnan(x) || x < 0.0) {
    out = QUIET_NAN;
    return true;
  }
  if (x == 0.0) {
    out = -std::numeric_limits<double>::infinity();
    return true;
  }
  if (x == std::numeric_limits<double>::infinity()) {
    out = x;
    return true;
  }
  return false;
}

}  // namespace

double log(double x) {
  double special = 0.0;
  if (log_special(x, special)) return special;
  const LogParts lp = log_parts(x);
  return log_of_parts(LogPartsOf<double>{lp.k, lp.hi, lp.lo});
}

namespace {

using Bits = std::uint64_t __attribute__((vector_size(32)));

// ln x of four normal, finite x > 0 the short way, as R + e (R rounded,
// e exact). ln x is k ln 2 + T + log1p(y) with log's own k, table entry T
// and exact y = m c - 1 (|y| < 2^-7.4), log1p(y) by its series to y^9, the
// big terms added exactly and the small ones (below 2^-20 of the sum) in
// plain doubles, which leaves R + e within 2^-64 |R| of ln x.
QV_ALWAYS_INLINE dd::Pair<dd::Lanes> quick_ln(dd::Lanes x) {
  using L = dd::Lanes;
  const Tables& tables = *tables::TABLES;
  // m, e and the table index as log_parts_of finds them for normal lanes.
  Bits b;
  std::memcpy(&b, &x, sizeof b);
  const Bits mb = (b & 0x000fffffffffffffull) | (1023ull << 52);
  const Bits fb = ((b >> 52) & 0x7ff) | 0x4330000000000000ull;
  L m, fd;
  std::memcpy(&m, &mb, sizeof m);
  std::memcpy(&fd, &fb, sizeof fd);
  L e = (fd - TWO_52) - 1023.0;
  const auto above = m > SQRT2_F64_LANES;
  m = above ? m * 0.5 : m;
  e = above ? e + 1.0 : e;
  const L v = (m - 1.0) * 128.0;
  Bits vb, hb;
  std::memcpy(&vb, &v, sizeof vb);
  hb = (vb & 0x8000000000000000ull) | std::bit_cast<std::uint64_t>(0.49999999999999994);
  L half;
  std::memcpy(&half, &hb, sizeof half);
  using I = std::int32_t __attribute__((vector_size(16)));
  const I j = __builtin_convertvector(v + half, I) + 37;
  L c{}, th{}, tl{};
  for (int l = 0; l < dd::lane_count; ++l) {
    const auto at = static_cast<std::size_t>(j[l]);
    c[l] = tables.reciprocal[at];
    th[l] = tables.log[at].hi;
    tl[l] = tables.log[at].lo;
  }

  // y = m c - 1 = yh + yl exactly (p - 1 is exact: p lies in [0.5, 2]).
  const L p = m * c;
  const L pe = dd::fma_of(m, c, -p);
  // The sum turns p - 1 and the product's error into a rounded yh and an exact remainder yl.
  const dd::Pair<L> y = dd::two_sum_of(p - 1.0, pe);
  const L yh = y.hi;
  // log1p(y) = yh - yh^2 / 2 + yh^3 (1/3 - yh/4 + ... + yh^6/9) + yl (1 - yh),
  // the square exact.
  const L sq = yh * yh;
  const L sqe = dd::fma_of(yh, yh, -sq);
  // Coefficients of the log1p series from y^9 back to y^3, with alternating signs.
  L r = dd::splat<L>(1.0 / 9.0);
  r = r * yh + (-1.0 / 8.0);
  r = r * yh + (1.0 / 7.0);
  r = r * yh + (-1.0 / 6.0);
  r = r * yh + (1.0 / 5.0);
  r = r * yh + (-1.0 / 4.0);
  r = r * yh + (1.0 / 3.0);
  const L cube = (yh * sq) * r;
  const L corr = y.lo - yh * y.lo;
  // k ln 2 = ah + ae + am, the first two exact.
  const L ah = e * dd::LN2_HI;
  const L ae = dd::fma_of(e, dd::splat<L>(dd::LN2_HI), -ah);
  // LN2_LO is left out: |k| is at most 1024 for normal input, so its share stays below 2^-100.
  // When k is 0 there is nothing to drop.
  const L am = e * dd::LN2_MID;

  // Each two_sum keeps its rounding error, and those errors are gathered in low, so cancellation
  // between the large terms loses nothing.
  const dd::Pair<L> s1 = dd::two_sum_of(ah, th);
  const dd::Pair<L> s2 = dd::two_sum_of(s1.hi, yh);
  const dd::Pair<L> s3 = dd::two_sum_of(s2.hi, -0.5 * sq);
  const L low = (((ae + am) + (tl + -0.5 * sqe)) + ((s1.lo + s2.lo) + s3.lo)) + (corr + cube);
  return dd::two_sum_of(s3.hi, low);
}

// The lanes where a value v = R + e, known within 2^-64 |R|, provably rounds
// as the kernels' do: they round their double-double W once, W within
// 2^-90 |v| of the true value. Where |e| plus 2^-59 |R| stays below half an
// ulp of R (R not zero nor a power of two), W and the true value both round
// to R. About one lane in fifty is not sure.
QV_ALWAYS_INLINE Bits sure_lanes(const dd::Pair<dd::Lanes>& out) {
  using L = dd::Lanes;
  Bits rb;
  std::memcpy(&rb, &out.hi, sizeof rb);
  // With the fraction bits cleared, what remains is the power of two at or below |R|. For R = 3
  // that is 2, and half an ulp is 2 * 2^-53 = 2^-52.
  const Bits eb = rb & 0x7ff0000000000000ull;
  L unit;  // 2^exponent of R
  std::memcpy(&unit, &eb, sizeof unit);
  const double margin = std::bit_cast<double>(0x3c40000000000000ull);    // 2^-59
  const L half_ulp = unit * std::bit_cast<double>(0x3ca0000000000000ull);  // 2^-53
  const L err = (out.lo < 0.0 ? -out.lo : out.lo) + (out.hi < 0.0 ? -out.hi : out.hi) * margin;
  // Below a power of two the doubles lie twice as close, so half_ulp would be too generous there.
  // ln 1 = 0 also fails this test and takes the full path.
  const auto fine = (err < half_ulp) & (eb != 0) & ((rb & 0x000fffffffffffffull) != 0);
  Bits sure;
  std::memcpy(&sure, &fine, sizeof sure);
  return sure;
}

}  // namespace

QV_FMA_CLONES void log_many(std::span<const double> x, std::span<double> out) {
  // Extra elements of the longer span are left alone.
  const std::size_t n = std::min(x.size(), out.size());
  std::size_t i = 0;
  for (; i + dd::lane_count <= n; i += dd::lane_count) {
    dd::Lanes v;
    bool plain = true;
    for (int l = 0; l < dd::lane_count; ++l) {
      v[l] = x[i + static_cast<std::size_t>(l)];
      // NaN fails both comparisons, so it marks the group as not plain, as do zeros, negatives,
      // subnormals and infinity.
      plain = plain && v[l] >= SMALLEST_NORMAL && v[l] < std::numeric_limits<double>::infinity();
    }
    if (!plain) {
      for (int l = 0; l < dd::lane_count; ++l) out[i + static_cast<std::size_t>(l)] = log(v[l]);
      continue;
    }
    const dd::Pair<dd::Lanes> ln = quick_ln(v);
    const Bits sure = sure_lanes(ln);
    dd::Lanes r = ln.hi;
    if (!(sure[0] && sure[1] && sure[2] && sure[3])) {
      // Computed for all four lanes but used for the unsure ones. A sure lane would round to the
      // same double either way.
      const dd::Lanes full = log_of_parts(log_parts_of(v));
      for (int l = 0; l < dd::lane_count; ++l) {
        if (!sure[l]) r[l] = full[l];
      }
    }
    for (int l = 0; l < dd::lane_count; ++l) out[i + static_cast<std::size_t>(l)] = r[l];
  }
  // The last one to three values go through the scalar function, which gives the same bits.
  for (; i < n; ++i) out[i] = log(x[i]);
}

double log2(double x) {
  double special = 0.0;
  if (log_special(x, special)) return special;
  const LogParts lp = log_parts(x);
  // Only the part from ln m is multiplied by 1 / ln 2; k already counts in powers of two and
  // enters as an exact integer.
  const double p = lp.hi * dd::LOG2E.hi;
  const DD b = dd::quick_two_sum(
      p, ((lp.hi * dd::LOG2E.lo) + (lp.lo * dd::LOG2E.hi)) + std::fma(lp.hi, dd::LOG2E.hi, -p));
  return dd::add({lp.k, 0.0}, b).hi;
}

namespace {

// log10 x = k log10(2) + ln(m) log10(e), each product carried with its rounding error before the
// two are added.
QV_ALWAYS_INLINE double log10_of_parts(double k, double hi, double lo) {
  const double pk = k * LOG10_2.hi;
  // Subtracting k * |LOG10_2.lo| adds k * LOG10_2.lo.
  constexpr double LOG10_2_LO_ABS = 2.8037281277851704e-18;
  // Stops the build if the decimal literal and LOG10_2.lo ever differ in a single bit.
  static_assert(LOG10_2_LO_ABS == -LOG10_2.lo);
  const DD a = dd::quick_two_sum(pk, std::fma(k, LOG10_2.hi, -pk) - (k * LOG10_2_LO_ABS));
  const double ph = hi * LOG10E.hi;
  const DD b = dd::quick_two_sum(ph, ((hi * LOG10E.lo) + (lo * LOG10E.hi)) + std::fma(hi, LOG10E.hi, -ph));
  return dd::add(a, b).hi;
}

}  // namespace

double log10(double x) {
  double special = 0.0;
  if (log_special(x, special)) return special;
  const LogParts lp = log_parts(x);
  return log10_of_parts(lp.k, lp.hi, lp.lo);
}

QV_FMA_CLONES void log10_many(std::span<const double> x, std::span<double> out) {
  const std::size_t n = std::min(x.size(), out.size());
  std::size_t i = 0;
  for (; i + dd::lane_count <= n; i += dd::lane_count) {
    dd::Lanes v;
    bool plain = true;
    for (int l = 0; l < dd::lane_count; ++l) {
      v[l] = x[i + static_cast<std::size_t>(l)];
      // Subnormals are accepted here, unlike in log_many, because log_parts_of handles them.
      plain = plain && v[l] > 0.0 && v[l] < std::numeric_limits<double>::infinity();
    }
    if (!plain) {
      for (int l = 0; l < dd::lane_count; ++l) out[i + static_cast<std::size_t>(l)] = log10(v[l]);
      continue;
    }
    // quick_ln reads the exponent bits directly and so needs normal input.
    if (v[0] >= SMALLEST_NORMAL && v[1] >= SMALLEST_NORMAL && v[2] >= SMALLEST_NORMAL && v[3] >= SMALLEST_NORMAL) {
      // ln x times log10(e) as a double-double keeps the short ln's
      // relative bound, so the same test tells the sure lanes.
      const dd::Pair<dd::Lanes> ln = quick_ln(v);
      const dd::Lanes p = ln.hi * LOG10E.hi;
      const dd::Lanes pe = dd::fma_of(ln.hi, dd::splat<dd::Lanes>(LOG10E.hi), -p);
      const dd::Pair<dd::Lanes> ten = dd::two_sum_of(p, (ln.hi * LOG10E.lo + ln.lo * LOG10E.hi) + pe);
      const Bits sure = sure_lanes(ten);
      // One unsure lane sends the whole group through the full computation below.
      if (sure[0] && sure[1] && sure[2] && sure[3]) {
        for (int l = 0; l < dd::lane_count; ++l) out[i + static_cast<std::size_t>(l)] = ten.hi[l];
        continue;
      }
    }
    const LogPartsOf<dd::Lanes> lp = log_parts_of(v);
    for (int l = 0; l < dd::lane_count; ++l) out[i + static_cast<std::size_t>(l)] = log10_of_parts(lp.k[l], lp.hi[l], lp.lo[l]);
  }
  for (; i < n; ++i) out[i] = log10(x[i]);
}

double hypot(std::span<const double> values) {
  if (values.empty()) return 0.0;
  bool saw_nan = false;
  double top = 0.0;
  for (const double v : values) {
    // Infinity wins over NaN wherever it stands, which is why a NaN is only remembered until the
    // loop has seen every value.
    if (std::isinf(v)) return std::numeric_limits<double>::infinity();
    if (std::isnan(v)) {
      saw_nan = true;
    } else {
      const double a = std::fabs(v);
      if (a > top) top = a;
    }
  }
  if (saw_nan) return QUIET_NAN;
  // Without this, all-zero input would compute 0 / 0 below.
  if (top == 0.0) return 0.0;
  double sum = 0.0;
  double c = 0.0;
  for (const double v : values) {
    // Scaling by the largest magnitude keeps the squares in range. For 3e200 and 4e200 the ratios
    // are 0.75 and 1, the sum is 1.5625, and 1.25 * 4e200 = 5e200.
    const double n = std::fabs(v) / top;
    const double y = (n * n) - c;
    const double t = sum + y;
    // Compensated summation: c holds what adding y to sum rounded away and is taken off the next
    // term. Algebraically it is zero, so the expression must not be simplified.
    c = (t - sum) - y;
    sum = t;
  }
  return std::sqrt(sum) * top;
}

double hypot(std::initializer_list<double> values) {
  return hypot(std::span<const double>(values.begin(), values.size()));
}

DoubleDouble div(DoubleDouble a, DoubleDouble b) { return dd::div(a, b); }

}  // namespace chrome

double pow(double x, double y) {
  if (y == 0.5) {
    // sqrt would return NaN for minus infinity, where pow gives plus infinity.
    if (x == -std::numeric_limits<double>::infinity()) return std::numeric_limits<double>::infinity();
    // Adding 0.0 turns -0.0 into +0.0, whose root is +0.0; sqrt alone would keep the minus sign.
    return std::sqrt(x + 0.0);
  }
  // std::pow returns 1 for a base of 1 with a NaN exponent, and for 1 or -1 with an infinite one.
  // Here both cases give NaN, so they must be caught before the call.
  if (std::isnan(y)) return QUIET_NAN;
  if (std::isinf(y) && (x == 1.0 || x == -1.0)) return QUIET_NAN;
  if (y == 2.0) return x * x;
  return std::pow(x, y);
}

}  // namespace qvsound::jsmath
