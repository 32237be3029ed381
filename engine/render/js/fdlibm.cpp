// Built with exact floating point (no contraction): the only fused operations
// are the std::fma calls written out below.
#include "render/js/fdlibm.h"

#include <bit>
#include <cmath>
#include <limits>

namespace qv::fdlibm {

namespace {

constexpr double S1 = -1.66666666666666324348e-01;  // 0xBFC55555 0x55555549
constexpr double S2 = 8.33333333332248946124e-03;   // 0x3F811111 0x1110F8A6
constexpr double S3 = -1.98412698298579493134e-04;  // 0xBF2A01A0 0x19C161D5
constexpr double S4 = 2.75573137070700676789e-06;   // 0x3EC71DE3 0x57B1FE7D
constexpr double S5 = -2.50507602534068634195e-08;  // 0xBE5AE5E6 0x8A2B9CEB
constexpr double S6 = 1.58969099521155010221e-10;   // 0x3DE5D93A 0x5ACFD57C

constexpr double C1 = 4.16666666666666019037e-02;   // 0x3FA55555 0x5555554C
constexpr double C2 = -1.38888888888741095749e-03;  // 0xBF56C16C 0x16C15177
constexpr double C3 = 2.48015872894767294178e-05;   // 0x3EFA01A0 0x19CB1590
constexpr double C4 = -2.75573143513906633035e-07;  // 0xBE927E4F 0x809C52AD
constexpr double C5 = 2.08757232129817482790e-09;   // 0x3E21EE9E 0xBDB4B1C4
constexpr double C6 = -1.13596475577881948265e-11;  // 0xBDA8FAE9 0xBE8838D4

constexpr double invpio2 = 6.36619772367581382433e-01;  // 0x3FE45F30 0x6DC9C883
constexpr double pio2_1 = 1.57079632673412561417e+00;   // 0x3FF921FB 0x54400000
constexpr double pio2_1t = 6.07710050650619224932e-11;  // 0x3DD0B461 0x1A626331
constexpr double pio2_2 = 6.07710050630396597660e-11;   // 0x3DD0B461 0x1A600000
constexpr double pio2_2t = 2.02226624879595063154e-21;  // 0x3BA3198A 0x2E037073
constexpr double pio2_3 = 2.02226624871116645580e-21;   // 0x3BA3198A 0x2E000000
constexpr double pio2_3t = 8.47842766036889956997e-32;  // 0x397B839A 0x252049C1

// High words of n*pi/2 for n = 1..32: the quick path of the reduction is
// taken when |x| is not that close to one of them.
constexpr int32_t npio2_hw[32] = {
    0x3FF921FB, 0x400921FB, 0x4012D97C, 0x401921FB, 0x401F6A7A, 0x4022D97C, 0x4025FDBB, 0x402921FB,
    0x402C463A, 0x402F6A7A, 0x4031475C, 0x4032D97C, 0x40346B9C, 0x4035FDBB, 0x40378FDB, 0x403921FB,
    0x403AB41B, 0x403C463A, 0x403DD85A, 0x403F6A7A, 0x40407E4C, 0x4041475C, 0x4042106C, 0x4042D97C,
    0x4043A28C, 0x40446B9C, 0x404534AC, 0x4045FDBB, 0x4046C6CB, 0x40478FDB, 0x404858EB, 0x404921FB,
};

int32_t high_word(double x) { return static_cast<int32_t>(std::bit_cast<uint64_t>(x) >> 32); }

double from_words(int32_t hi, uint32_t lo) {
  return std::bit_cast<double>((static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32) | lo);
}

// Truncation to int32 that saturates instead of being undefined; NaN gives 0.
int32_t saturating_i32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// sin(x + y) on [-pi/4, pi/4]; y is the tail of x, `tail` says one is given.
double kernel_sin(double x, double y, bool tail) {
  int32_t ix = high_word(x) & 0x7fffffff;
  if (ix < 0x3e400000) {  // |x| < 2^-27
    if (static_cast<int32_t>(x) == 0) return x;
  }
  double z = x * x;
  double v = z * x;
  double r = std::fma(z, std::fma(z, std::fma(z, std::fma(z, S6, S5), S4), S3), S2);
  if (!tail) return std::fma(v, std::fma(z, r, S1), x);
  return x - std::fma(v, -S1, std::fma(z, std::fma(y, 0.5, -(v * r)), -y));
}

// cos(x + y) on [-pi/4, pi/4]; y is the tail of x.
double kernel_cos(double x, double y) {
  int32_t ix = high_word(x) & 0x7fffffff;
  if (ix < 0x3e400000) {  // |x| < 2^-27
    if (static_cast<int32_t>(x) == 0) return 1.0;
  }
  double z = x * x;
  double r = std::fma(z, std::fma(z, std::fma(z, std::fma(z, std::fma(z, C6, C5), C4), C3), C2), C1);
  double w = std::fma(z, z * r, -(x * y));
  if (ix < 0x3fd33333) return 1.0 - std::fma(z, 0.5, -w);  // |x| < 0.3
  double qx = ix > 0x3fe90000 ? 0.28125 : from_words(ix - 0x00200000, 0);  // x > 0.78125, else x/4
  double a = 1.0 - qx;
  return a - (std::fma(z, 0.5, -qx) - w);
}

}  // namespace

std::optional<Reduction> rem_pio2(double x) {
  int32_t hx = high_word(x);
  int32_t ix = hx & 0x7fffffff;
  if (ix <= 0x3fe921fb) return Reduction{0, x, 0.0};  // |x| <= pi/4
  if (ix < 0x4002d97c) {                              // |x| < 3pi/4: n = +-1
    Reduction out;
    if (hx > 0) {
      double z = x - pio2_1;
      if (ix != 0x3ff921fb) {  // 33+53 bits of pi/2 suffice
        out.y0 = z - pio2_1t;
        out.y1 = (z - out.y0) - pio2_1t;
      } else {  // next to pi/2: 33+33+53 bits
        z -= pio2_2;
        out.y0 = z - pio2_2t;
        out.y1 = (z - out.y0) - pio2_2t;
      }
      out.n = 1;
    } else {
      double z = x + pio2_1;
      if (ix != 0x3ff921fb) {
        out.y0 = z + pio2_1t;
        out.y1 = (z - out.y0) + pio2_1t;
      } else {
        z += pio2_2;
        out.y0 = z + pio2_2t;
        out.y1 = (z - out.y0) + pio2_2t;
      }
      out.n = -1;
    }
    return out;
  }
  if (ix > 0x413921fb) return std::nullopt;  // beyond 2^20*pi/2, NaN and infinities

  double t = std::fabs(x);
  int32_t n = saturating_i32(std::fma(t, invpio2, 0.5));
  double fn = static_cast<double>(n);
  double r = std::fma(fn, -pio2_1, t);
  double w = fn * pio2_1t;  // first step good to 85 bits
  double y0;
  if (n < 32 && ix != npio2_hw[n - 1]) {
    y0 = r - w;  // no cancellation possible
  } else {
    int32_t j = ix >> 20;
    y0 = r - w;
    int32_t i = j - ((high_word(y0) >> 20) & 0x7ff);
    if (i > 16) {  // second step, good to 118 bits
      t = r;
      w = fn * pio2_2;
      r = t - w;
      w = std::fma(fn, pio2_2t, -((t - r) - w));
      y0 = r - w;
      i = j - ((high_word(y0) >> 20) & 0x7ff);
      if (i > 49) {  // third step, 151 bits
        t = r;
        w = fn * pio2_3;
        r = t - w;
        w = std::fma(fn, pio2_3t, -((t - r) - w));
        y0 = r - w;
      }
    }
  }
  double y1 = (r - y0) - w;
  if (hx < 0) return Reduction{-n, -y0, -y1};
  return Reduction{n, y0, y1};
}

double sin(double x) {
  int32_t ix = high_word(x) & 0x7fffffff;
  if (ix <= 0x3fe921fb) return kernel_sin(x, 0.0, false);
  if (ix >= 0x7ff00000) return x - x;
  auto red = rem_pio2(x);
  if (!red) return std::sin(x);
  switch (red->n & 3) {
    case 0: return kernel_sin(red->y0, red->y1, true);
    case 1: return kernel_cos(red->y0, red->y1);
    case 2: return -kernel_sin(red->y0, red->y1, true);
    default: return -kernel_cos(red->y0, red->y1);
  }
}

double cos(double x) {
  int32_t ix = high_word(x) & 0x7fffffff;
  if (ix <= 0x3fe921fb) return kernel_cos(x, 0.0);
  if (ix >= 0x7ff00000) return x - x;
  auto red = rem_pio2(x);
  if (!red) return std::cos(x);
  switch (red->n & 3) {
    case 0: return kernel_cos(red->y0, red->y1);
    case 1: return -kernel_sin(red->y0, red->y1, true);
    case 2: return -kernel_cos(red->y0, red->y1);
    default: return kernel_sin(red->y0, red->y1, true);
  }
}

}  // namespace qv::fdlibm
