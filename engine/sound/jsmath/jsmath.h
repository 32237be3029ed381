// Browser-exact maths: the script language's Math functions as the studio's
// browser computes them, fixed to the bit and independent of the platform's
// maths library.
//
// The transcendental kernels run in double-double arithmetic and round once
// to f64. exp and the logarithms read tables built once per process, at first
// use, under a once-guard; everything here is safe to call from any thread and
// allocates nothing.
//
// The kernels assume IEEE round-to-nearest with gradual underflow; entry
// points that may run on a host thread with FTZ/DAZ set hold an
// ExactFloatScope (exact_float.h) while they compute.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <initializer_list>
#include <span>

#include "sound/jsmath/exact_float.h"

namespace qvsound::jsmath {

// A value given as the exact sum hi + lo, normally with hi = RN(hi + lo).
struct DoubleDouble {
  double hi = 0.0;
  double lo = 0.0;
};

// Script exponentiation (x ** y, Math.pow): the script's special cases on
// top of the platform's pow.
double pow(double x, double y);

namespace chrome {

// The tables read by exp and log_parts; see tables::TABLES.
struct Tables {
  std::array<DoubleDouble, 64> exp{};       // entry j close to 2^(j/64)
  std::array<DoubleDouble, 91> log{};       // entry j close to -ln(reciprocal[j]); entry 37 is (0, 0)
  std::array<double, 91> reciprocal{};      // 1 / ((j - 37) / 128 + 1), entry 37 is 1
};

// Builds the tables from scratch (what TABLES holds).
Tables build_tables();

namespace tables {
// Handle to the one process-wide instance; built on first access, then
// read-only. Constant-initialised, so usable from any static initialiser.
class LazyTables {
 public:
  constexpr LazyTables() = default;
  const Tables& get() const;
  const Tables& operator*() const { return get(); }
  const Tables* operator->() const { return &get(); }
};
inline constexpr LazyTables TABLES{};
}  // namespace tables

// ln x = k * ln 2 + (hi + lo), k integer-valued.
struct LogParts {
  double k = 0.0;
  double hi = 0.0;
  double lo = 0.0;
};

// Argument x reduced by multiples of pi/2: x = (hi + lo) + quadrant * pi/2 (mod 2 pi).
struct Reduced {
  double hi = 0.0;
  double lo = 0.0;
  std::uint32_t quadrant = 0;  // 0 ... 3
};

double sin(double x);
double cos(double x);
double exp(double x);
double log(double x);    // natural logarithm
// log of every x into out (the shorter length), bit for bit; several at once.
void log_many(std::span<const double> x, std::span<double> out);
double log2(double x);
double log10(double x);  // decibels: multiply the result by 10 or 20 afterwards
// log10 of every x into out (the shorter length), bit for bit; several at once.
void log10_many(std::span<const double> x, std::span<double> out);

// For finite x > 0 only; the caller handles NaN, x <= 0 and +inf first.
LogParts log_parts(double x);

// Script Math.hypot over any number of values; an empty list gives +0.
double hypot(std::span<const double> values);
double hypot(std::initializer_list<double> values);

// hypot({a, b}), the same bits, inline for inner loops (code built with
// exact floating point only): the larger value scaled by itself is 1.
inline double hypot(double a, double b) {
  if (std::isinf(a) || std::isinf(b)) return std::numeric_limits<double>::infinity();
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  const double x = std::fabs(a), y = std::fabs(b);
  const double top = x > y ? x : y;
  if (top == 0.0) return 0.0;
  const double r = (x > y ? y : x) / top;
  return std::sqrt(1.0 + r * r) * top;
}

// Shared kernel steps.
Reduced reduce(double x);              // x finite
double sin_dd(double r_hi, double r_lo);  // sine of a reduced argument
double cos_dd(double r_hi, double r_lo);  // cosine of a reduced argument
DoubleDouble div(DoubleDouble a, DoubleDouble b);  // accurate a / b

// The nearest integer, halves away from zero, as the kernels round.
double round(double v);

}  // namespace chrome
}  // namespace qvsound::jsmath
