/*
 * Holds the maths functions to outside references. The one-argument kernels must equal MPFR's
 * correctly rounded result bit for bit over random, boundary and pinned arguments, and the batched
 * and two-argument forms must equal the scalar and list forms. The tables are checked against a
 * fresh build, 300-bit values and a fixture. The last tests read recorded V8 results: hypot must
 * match exactly, while the other functions may be one unit off where no rule or special value
 * fixes the answer. Random arguments come from fixed seeds, so a failure can be repeated.
 */
#include "sound/jsmath/jsmath.h"

#include <gmp.h>
#include <mpfr.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sound/jsmath/fixture_reader.h"

namespace qvsound::jsmath {
namespace {

using testing::bits_of;
using testing::hex_of;
using testing::read_fixture;

constexpr double INF = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double TINY = 4.9406564584124654e-324;  // 2^-1074

// Same value, or both NaN; +0 and -0 differ.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || bits_of(a) == bits_of(b); }

// Distance in units in the last place, counted across zero.
std::int64_t ulps(double a, double b) {
  // Doubles are sign and magnitude, so negative patterns are reflected to make the integers rise
  // with the value. Both zeros map to 0, TINY to 1 and -TINY to -1, which puts TINY and -TINY two
  // units apart.
  auto ordered = [](double x) {
    const auto i = static_cast<std::int64_t>(bits_of(x));
    return i < 0 ? std::numeric_limits<std::int64_t>::min() - i : i;
  };
  const std::int64_t d = ordered(a) - ordered(b);
  return d < 0 ? -d : d;
}

using MpfrFn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// f(x) correctly rounded to binary64, subnormals included.
double reference(MpfrFn f, double x) {
  const mpfr_exp_t emin = mpfr_get_emin();
  const mpfr_exp_t emax = mpfr_get_emax();
  // MPFR significands lie in [1/2, 1), so its exponents are one above the usual ones: 2^-1074 is
  // 0.5 * 2^-1073, and the largest double lies just under 2^1024. The range is MPFR's own shared
  // state, so the old limits are saved above and put back before returning; the 300-bit work in
  // the table tests would otherwise run under binary64's narrow range.
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
  mpfr_t a;
  mpfr_t r;
  mpfr_init2(a, 53);
  mpfr_init2(r, 53);
  mpfr_set_d(a, x, MPFR_RNDN);
  // t tells on which side of the exact value r was rounded. mpfr_subnormalize needs it to cut r to
  // the fewer bits of a subnormal as if rounding once; without it, a result that the 53-bit
  // rounding had moved onto a halfway point could go the wrong way.
  int t = f(r, a, MPFR_RNDN);
  t = mpfr_check_range(r, t, MPFR_RNDN);
  mpfr_subnormalize(r, t, MPFR_RNDN);
  const double out = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clear(a);
  mpfr_clear(r);
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  return out;
}

struct Kernel {
  const char* name;
  double (*ours)(double);
  MpfrFn mpfr;
};

// The tests pick rows by index: 0 sin, 1 cos, 2 exp, 3 to 5 the logarithms. Reordering them would
// feed a kernel arguments chosen for another.
const Kernel KERNELS[] = {
    {"sin", chrome::sin, mpfr_sin},   {"cos", chrome::cos, mpfr_cos},     {"exp", chrome::exp, mpfr_exp},
    {"log", chrome::log, mpfr_log},   {"log2", chrome::log2, mpfr_log2}, {"log10", chrome::log10, mpfr_log10},
};

// Checks every x against the correctly rounded value; reports the first misses.
void expect_correctly_rounded(const Kernel& k, const std::vector<double>& xs) {
  int misses = 0;
  for (const double x : xs) {
    const double want = reference(k.mpfr, x);
    const double got = k.ours(x);
    if (!same(got, want)) {
      // Only the first five misses are printed, but all are counted, so a broken kernel does not
      // flood the log with thousands of lines.
      if (++misses <= 5) {
        ADD_FAILURE() << k.name << "(" << hex_of(x) << " = " << x << ") gave " << hex_of(got) << ", correctly rounded "
                      << hex_of(want);
      }
    }
  }
  EXPECT_EQ(misses, 0) << k.name << " over " << xs.size() << " arguments";
}

std::vector<double> uniform_args(std::uint64_t seed, double lo, double hi, int n) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> d(lo, hi);
  std::vector<double> xs;
  for (int i = 0; i < n; ++i) xs.push_back(d(rng));
  return xs;
}

// Positive finite doubles with uniformly random bit patterns.
std::vector<double> positive_bits(std::uint64_t seed, int n) {
  std::mt19937_64 rng(seed);
  std::vector<double> xs;
  while (static_cast<int>(xs.size()) < n) {
    // The shift clears the sign bit. Random bits make each binary exponent about equally likely,
    // so tiny and huge values turn up as often as ordinary ones. Infinities, NaNs and zero are
    // dropped and drawn again, which is why the loop counts accepted values.
    const double x = std::bit_cast<double>(rng() >> 1);
    if (std::isfinite(x) && x > 0.0) xs.push_back(x);
  }
  return xs;
}

std::vector<double> powers(double base, int lo, int hi) {
  std::vector<double> xs;
  // Both ends are included. A power of ten from std::pow need not be the double nearest the true
  // power; that does no harm, since the expected result is computed from the very double stored
  // here.
  for (int e = lo; e <= hi; ++e) xs.push_back(std::pow(base, e));
  return xs;
}

TEST(JsmathKernels, SinCosAreCorrectlyRounded) {
  std::vector<double> xs = uniform_args(1, -40.0, 40.0, 20000);
  for (const double x : uniform_args(2, -1e-3, 1e-3, 2000)) xs.push_back(x);
  // Nearest doubles to multiples of pi/2 stress the reduction.
  for (int k = -64; k <= 64; ++k) xs.push_back(k * 1.5707963267948966);
  for (const double x : {TINY, -TINY, 1e-310, 2.2250738585072014e-308, 1e-8, 0.7853981633974483, 3.0, -3.0}) {
    xs.push_back(x);
  }
  expect_correctly_rounded(KERNELS[0], xs);
  expect_correctly_rounded(KERNELS[1], xs);
}

TEST(JsmathKernels, ExpIsCorrectlyRounded) {
  // The range runs slightly past both ends of exp: results overflow above about 709.783 and round
  // to zero below about -745.133, so both limits are crossed by random arguments too.
  std::vector<double> xs = uniform_args(3, -745.2, 709.8, 20000);
  for (const double x : uniform_args(4, -745.2, -708.3, 5000)) xs.push_back(x);  // subnormal results
  for (const double x : uniform_args(5, -1e-6, 1e-6, 1000)) xs.push_back(x);
  for (int i = -745; i <= 709; ++i) xs.push_back(i);
  // Arguments beside the places where the result changes kind: overflow near 709.78, the smallest
  // normal number near -708.396, the smallest subnormal near -744.440, and the halfway point below
  // it near -745.133, where rounding decides between TINY and 0.
  for (const double x : {709.78, 709.782712893384, -745.1, -745.13321910194110842, -744.44007192138122, -708.3964185322641,
                         -708.39641853226408, TINY, -TINY, 1e-300}) {
    xs.push_back(x);
  }
  expect_correctly_rounded(KERNELS[2], xs);
}

TEST(JsmathKernels, LogarithmsAreCorrectlyRounded) {
  std::vector<double> xs = positive_bits(6, 20000);
  for (const double x : uniform_args(7, 0.99, 1.01, 3000)) xs.push_back(x);
  for (const double x : uniform_args(8, 0.5, 2.0, 3000)) xs.push_back(x);
  for (const double x : powers(2.0, -1074, 1023)) xs.push_back(x);
  for (const double x : powers(10.0, -323, 308)) xs.push_back(x);
  // The smallest and largest subnormals, the largest double, both neighbours of 1, where the
  // logarithm is tiny and cancellation would show, and values about sqrt 2, where log_parts
  // changes its power of two.
  for (const double x : {TINY, 3 * TINY, 2.225073858507201e-308, std::numeric_limits<double>::max(), 1.0000000000000002,
                         0.9999999999999999, 1.4142135623730951, 1.4142135623730954, 0.7071067811865476}) {
    xs.push_back(x);
  }
  for (int k = 3; k <= 5; ++k) expect_correctly_rounded(KERNELS[k], xs);
}

// The batched logarithms give log's and log10's bits for every value,
// special ones and whole lanes of them included, at every length (tails too),
// whichever way a lane is taken: values near 1, at the edges of the table's
// intervals and next to powers of two stress the short way's margins.
TEST(JsmathKernels, BatchedLogsAreTheirKernelsBitForBit) {
  std::vector<double> xs = positive_bits(9, 4000);
  for (const double x : uniform_args(10, 1e-13, 1e3, 4000)) xs.push_back(x);
  for (const double x : uniform_args(11, 0.999, 1.001, 2000)) xs.push_back(x);
  for (const double x : powers(2.0, -1074, 1023)) xs.push_back(x);
  for (const double x : powers(10.0, -307, 308)) xs.push_back(x);
  for (int k = 1; k <= 60; ++k) {
    xs.push_back(1.0 + std::ldexp(1.0, -k));
    xs.push_back(1.0 - std::ldexp(1.0, -k));
  }
  // j runs over the 91 table entries as offsets from entry 37, and the half step gives the border
  // between neighbours. For j = 0 the edge is 1.00390625, halfway between 1 and 1 + 1/128.
  // Dividing by 1024 keeps the significand and changes only the power of two.
  for (int j = -37; j <= 53; ++j) {
    const double edge = 1.0 + (j + 0.5) / 128.0;
    for (const double x : {edge, std::nextafter(edge, 0.0), std::nextafter(edge, 4.0), 3.0 * edge, edge / 1024.0}) {
      xs.push_back(x);
    }
  }
  for (int e = -30; e <= 30; ++e) {
    xs.push_back(std::nextafter(std::ldexp(1.0, e), 0.0));
    xs.push_back(std::nextafter(std::ldexp(1.0, e), 1e300));
  }
  const double inf = std::numeric_limits<double>::infinity();
  for (const double x : {0.0, -0.0, -1.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(), TINY, 1.0}) {
    xs.push_back(x);
  }
  // Four zeros in a row, then three ordinary values. The shorter lengths below cut 5, 3 and 2 off
  // the end one at a time, so the list also stops right after the zeros.
  xs.insert(xs.end(), {0.0, 0.0, 0.0, 0.0, 2.0, 3.0, 5.0});
  const struct {
    const char* name;
    void (*many)(std::span<const double>, std::span<double>);
    double (*one)(double);
  } kernels[] = {{"log", chrome::log_many, chrome::log}, {"log10", chrome::log10_many, chrome::log10}};
  for (const auto& k : kernels) {
    // Four consecutive lengths leave every remainder modulo 4; 3 and 0 add a very short list and
    // an empty one.
    for (std::size_t n : {xs.size(), xs.size() - 1, xs.size() - 2, xs.size() - 3, std::size_t{3}, std::size_t{0}}) {
      // Prefilled with 7.0 so that an element the batch never wrote does not pass for a result.
      std::vector<double> out(n, 7.0);
      k.many(std::span<const double>(xs.data(), n), out);
      for (std::size_t i = 0; i < n; ++i) {
        // Compares raw bits, which is stricter than same(): a NaN must carry the same sign and
        // payload as the scalar kernel's.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(out[i]), std::bit_cast<std::uint64_t>(k.one(xs[i])))
            << k.name << " of " << xs[i] << " at " << i << " of " << n;
      }
    }
  }
}

struct Pinned {
  double (*fn)(double);
  double x;
  double want;
  const char* why;
};

TEST(JsmathKernels, PinnedValuesAndSpecialCases) {
  const Pinned rows[] = {
      {chrome::sin, -0.0, -0.0, "sin keeps the sign of zero"},
      {chrome::sin, 0.0, 0.0, "sin(+0) is +0"},
      {chrome::cos, -0.0, 1.0, "cos(-0) is 1"},
      {chrome::sin, INF, NaN, "sin(inf) is NaN"},
      {chrome::sin, -INF, NaN, "sin(-inf) is NaN"},
      {chrome::cos, NaN, NaN, "cos(NaN) is NaN"},
      {chrome::sin, 3.0, 0.1411200080598672, "correctly rounded sin(3)"},
      {chrome::cos, 3.0, -0.9899924966004454, "correctly rounded cos(3)"},
      {chrome::exp, 1.0, 2.718281828459045, "e"},
      {chrome::exp, 0.0, 1.0, "exp(0) is exactly 1"},
      {chrome::exp, 709.78, 1.7928227943945155e308, "finite through the doubling"},
      {chrome::exp, 709.79, INF, "overflows in the doubling"},
      {chrome::exp, 709.81, INF, "above the overflow bound"},
      {chrome::exp, -745.1, TINY, "rounds up to the smallest subnormal"},
      {chrome::exp, -745.2, 0.0, "subnormal path rounds to +0"},
      {chrome::exp, -745.3, 0.0, "below the underflow bound"},
      {chrome::exp, -INF, 0.0, "exp(-inf) is +0"},
      {chrome::exp, INF, INF, "exp(inf) is inf"},
      {chrome::log, 10.0, 2.302585092994046, "ln 10"},
      {chrome::log, 1.0, 0.0, "ln 1 is +0"},
      {chrome::log, -0.0, -INF, "log(-0) is -inf"},
      {chrome::log, 0.0, -INF, "log(+0) is -inf"},
      {chrome::log, -1.0, NaN, "negative argument"},
      {chrome::log, INF, INF, "log(inf) is inf"},
      {chrome::log, NaN, NaN, "NaN stays NaN"},
      {chrome::log, TINY, -744.4400719213812, "smallest subnormal, through the 2^54 scaling"},
      {chrome::log2, 8.0, 3.0, "exact power of two"},
      {chrome::log2, TINY, -1074.0, "exact power of two, subnormal"},
      {chrome::log2, -0.0, -INF, "same special cases as log"},
      {chrome::log2, -2.0, NaN, "same special cases as log"},
      {chrome::log10, 1000.0, 3.0, "exact power of ten"},
      {chrome::log10, 1e-300, -300.0, "power of ten far below 1"},
      {chrome::log10, INF, INF, "same special cases as log"},
  };
  for (const Pinned& r : rows) EXPECT_TRUE(same(r.fn(r.x), r.want)) << r.why << ": got " << r.fn(r.x);
  // same() treats all NaNs as equal, so the exact NaN patterns need checks of their own: sin makes
  // the positive quiet NaN with an empty payload, while exp hands the payload 0x1234 through.
  EXPECT_EQ(bits_of(chrome::sin(INF)), 0x7ff8000000000000ull) << "the quiet NaN";
  const double odd_nan = std::bit_cast<double>(0x7ff8000000001234ull);
  EXPECT_EQ(bits_of(chrome::exp(odd_nan)), 0x7ff8000000001234ull) << "exp returns its NaN argument itself";
}

TEST(JsmathKernels, LogPartsSplitsOffPowersOfTwo) {
  struct Row {
    double x;
    double k;
    const char* why;
  };
  // The significand is kept at or below sqrt 2 so that its logarithm stays small. For 1.5 it
  // becomes 0.75 with k = 1: ln 2 + ln 0.75 = 0.6931 - 0.2877 = 0.4055 = ln 1.5. For 0.75 = 1.5 *
  // 2^-1 the same halving lifts k from -1 to 0.
  const Row rows[] = {
      {1.0, 0.0, "no power of two"},
      {1.5, 1.0, "above sqrt 2 the significand is halved"},
      {1.4142135623730951, 0.0, "sqrt 2 itself stays"},
      {0.75, 0.0, "0.75 = 1.5 / 2"},
      {1024.0, 10.0, "exact power"},
      {TINY, -1074.0, "smallest subnormal"},
  };
  for (const Row& r : rows) {
    const chrome::LogParts lp = chrome::log_parts(r.x);
    EXPECT_EQ(lp.k, r.k) << r.why;
    EXPECT_TRUE(same(lp.hi + lp.lo, lp.hi)) << "hi is the rounded sum: " << r.why;
  }
  EXPECT_EQ(chrome::log_parts(1024.0).hi, 0.0);
  EXPECT_EQ(chrome::log_parts(1.0).lo, 0.0);
}

TEST(JsmathKernels, ReduceGivesQuadrants) {
  struct Row {
    double x;
    std::uint32_t quadrant;
    const char* why;
  };
  // The quadrant is the nearest multiple of pi/2, modulo 4. 3.0 is 1.91 quarter turns, so k = 2
  // and a remainder of about -0.1416 is left; -1.6 is -1.02 quarter turns, so k = -1, which
  // becomes 3.
  const Row rows[] = {
      {0.5, 0, "inside the first half-quadrant"},         {2.0, 1, "near pi/2"},
      {3.0, 2, "near pi"},                                {-1.6, 3, "negative k is taken modulo 4"},
      {-3.2, 2, "-2 modulo 4"},                           {4.8, 3, "near 3 pi/2"},
      {6.3, 0, "one full turn"},
  };
  for (const Row& r : rows) EXPECT_EQ(chrome::reduce(r.x).quadrant, r.quadrant) << r.why;
  // The sign of zero has to survive the reduction for sin(-0) to come out as -0.
  const chrome::Reduced zero = chrome::reduce(-0.0);
  EXPECT_TRUE(same(zero.hi, -0.0));
  EXPECT_EQ(zero.lo, 0.0);
}

TEST(JsmathKernels, DivisionIsAccurate) {
  // Quotients to about 106 bits: 1/3 gives its nearest double-double.
  const DoubleDouble q = chrome::div({1.0, 0.0}, {3.0, 0.0});
  EXPECT_EQ(bits_of(q.hi), 0x3fd5555555555555ull);
  EXPECT_EQ(bits_of(q.lo), 0x3c75555555555555ull);
  // The divisor rounds to 1 in f64, so the quotient differs from 1 only if the low part is carried
  // through. The next term of 1 / (1 + 1e-17), about 1e-34, is too small to change lo.
  const DoubleDouble h = chrome::div({1.0, 0.0}, {1.0, 1e-17});
  EXPECT_EQ(h.hi, 1.0);
  EXPECT_EQ(h.lo, -1e-17);
}

TEST(JsmathKernels, HypotFollowsTheScriptRules) {
  struct Row {
    std::vector<double> v;
    double want;
    const char* why;
  };
  const Row rows[] = {
      {{}, 0.0, "empty list"},
      {{NaN, INF}, INF, "infinity wins over an earlier NaN"},
      {{NaN, 1.0}, NaN, "NaN without an infinity"},
      {{0.0, -0.0}, 0.0, "+0 even for negative zeros"},
      {{-0.0}, 0.0, "+0 for a lone -0"},
      {{3.0, 4.0}, 5.0, "3-4-5"},
      {{1e300, 1e300}, 1.4142135623730952e300, "no overflow through the max scaling"},
      {{-INF, NaN}, INF, "negative infinity"},
  };
  // The explicit span selects the run-time list overload; the braces in the last check select the
  // initializer_list one.
  for (const Row& r : rows) {
    EXPECT_TRUE(same(chrome::hypot(std::span<const double>(r.v)), r.want)) << r.why;
  }
  EXPECT_EQ(chrome::hypot({3.0, 4.0}), 5.0);
}

TEST(JsmathKernels, HypotOfTwoIsTheListFormBitForBit) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double pairs[][2] = {{NaN, INF},  {INF, NaN},   {NaN, 1.0},   {2.0, NaN},  {0.0, -0.0},   {-0.0, -0.0},
                             {3.0, 4.0},  {4.0, -3.0},  {1e300, 1e300}, {-7.5, 7.5}, {tiny, 3 * tiny}, {1e-310, 1.0},
                             {1.0, 0.0},  {0.0, -2.5},  {-INF, -INF}, {1e308, -1e308}};
  for (const auto& p : pairs) {
    // The braces matter: without them both sides would call the inline two-argument form and the
    // check would prove nothing.
    EXPECT_TRUE(same(chrome::hypot(p[0], p[1]), chrome::hypot({p[0], p[1]}))) << p[0] << ", " << p[1];
  }
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  // Independent exponents make the ratio of the two values range from near 1 to far below 2^-53,
  // where the smaller one no longer affects the result. The second check below holds the ratio at
  // exactly 1/2.
  std::uniform_int_distribution<int> exponent(-60, 60);
  for (int k = 0; k < 200000; ++k) {
    const double a = std::ldexp(unit(random), exponent(random)), b = std::ldexp(unit(random), exponent(random));
    ASSERT_TRUE(same(chrome::hypot(a, b), chrome::hypot({a, b}))) << a << ", " << b;
    ASSERT_TRUE(same(chrome::hypot(a, a * 0.5), chrome::hypot({a, a * 0.5}))) << a;
  }
}

TEST(JsmathKernels, PowFollowsTheScriptRules) {
  struct Row {
    double x;
    double y;
    double want;
    const char* why;
  };
  // The first two rows rule out a bare sqrt for y = 0.5, since sqrt(-inf) is NaN and sqrt(-0) is
  // -0. The rows for 1 and -1 with an infinite or NaN exponent differ from C, whose pow gives 1
  // there.
  const Row rows[] = {
      {-INF, 0.5, INF, "square root of -inf is +inf, not NaN"},
      {-0.0, 0.5, 0.0, "-0 gives +0"},
      {-4.0, 0.5, NaN, "negative under the root"},
      {2.0, 0.5, 1.4142135623730951, "sqrt"},
      {1.0, INF, NaN, "1 ** inf"},
      {-1.0, -INF, NaN, "-1 ** -inf"},
      {1.0, NaN, NaN, "1 ** NaN (C pow gives 1)"},
      {NaN, 0.0, 1.0, "NaN ** 0"},
      {NaN, -0.0, 1.0, "NaN ** -0"},
      {3.0, 2.0, 9.0, "squares by multiplication"},
      {1e200, 2.0, INF, "squares overflow"},
      {10.0, 3.0, 1000.0, "platform pow"},
      {2.0, -1074.0, TINY, "platform pow into subnormals"},
  };
  // Unqualified pow finds this namespace's function before the C library's global one, so it is
  // the script version being tested.
  for (const Row& r : rows) EXPECT_TRUE(same(pow(r.x, r.y), r.want)) << r.why << ": got " << pow(r.x, r.y);
}

TEST(JsmathTables, EntriesAreTheConstructionAndCloseToTheirValues) {
  const chrome::Tables& t = *chrome::tables::TABLES;
  const chrome::Tables fresh = chrome::build_tables();
  mpfr_t want;
  mpfr_t got;
  mpfr_t tmp;
  mpfr_init2(want, 300);
  mpfr_init2(got, 300);
  mpfr_init2(tmp, 300);
  // Measures v against want, which the caller must set first; got and tmp are overwritten on each
  // call. At 300 bits the two halves are added without losing the low one.
  auto rel_error_log2 = [&](DoubleDouble v) {  // log2 |got - want| / |want|, or -inf when equal
    mpfr_set_d(got, v.hi, MPFR_RNDN);
    mpfr_add_d(got, got, v.lo, MPFR_RNDN);
    mpfr_sub(tmp, got, want, MPFR_RNDN);
    if (mpfr_zero_p(tmp)) return -INF;
    mpfr_div(tmp, tmp, want, MPFR_RNDN);
    mpfr_abs(tmp, tmp, MPFR_RNDN);
    mpfr_log2(tmp, tmp, MPFR_RNDN);
    return mpfr_get_d(tmp, MPFR_RNDN);
  };
  for (std::size_t j = 0; j < 64; ++j) {
    EXPECT_EQ(bits_of(t.exp[j].hi), bits_of(fresh.exp[j].hi));
    EXPECT_EQ(bits_of(t.exp[j].lo), bits_of(fresh.exp[j].lo));
    EXPECT_EQ(t.exp[j].hi + t.exp[j].lo, t.exp[j].hi) << "normalised pair " << j;
    mpfr_set_ui(want, static_cast<unsigned long>(j), MPFR_RNDN);
    mpfr_div_ui(want, want, 64, MPFR_RNDN);
    mpfr_exp2(want, want, MPFR_RNDN);
    EXPECT_LT(rel_error_log2(t.exp[j]), -100.0) << "exp entry " << j;
  }
  EXPECT_EQ(t.exp[0].hi, 1.0);
  EXPECT_EQ(t.exp[0].lo, 0.0);
  for (std::size_t j = 0; j < 91; ++j) {
    EXPECT_EQ(bits_of(t.reciprocal[j]), bits_of(fresh.reciprocal[j]));
    EXPECT_EQ(bits_of(t.log[j].hi), bits_of(fresh.log[j].hi));
    EXPECT_EQ(bits_of(t.log[j].lo), bits_of(fresh.log[j].lo));
    // The divisor is a multiple of 1/128 and therefore exact, so the division is the only
    // rounding. Entry 0 is 1 / 0.7109375, about 1.4066.
    const double c = 1.0 / ((static_cast<double>(static_cast<int>(j) - 37) * 0.0078125) + 1.0);
    EXPECT_EQ(bits_of(t.reciprocal[j]), bits_of(c)) << "reciprocal entry " << j;
    // Here c is 1 and its logarithm 0, so a relative error has no meaning. The exact +0 pair is
    // checked after the loop.
    if (j == 37) continue;
    // Starts from the rounded reciprocal, not the exact quotient, because the table entry stands
    // for the logarithm of the stored double.
    mpfr_set_d(want, c, MPFR_RNDN);
    mpfr_log(want, want, MPFR_RNDN);
    mpfr_neg(want, want, MPFR_RNDN);
    EXPECT_LT(rel_error_log2(t.log[j]), -100.0) << "log entry " << j;
  }
  EXPECT_EQ(t.reciprocal[37], 1.0);
  EXPECT_TRUE(same(t.log[37].hi, 0.0) && same(t.log[37].lo, 0.0));
  // mpfr_clears takes a variable argument list and stops at a null pointer, hence the typed null
  // at the end.
  mpfr_clears(want, got, tmp, static_cast<mpfr_ptr>(nullptr));
}

// fixtures/tables.txt is the same construction done independently in plain
// f64 with an exact fma (fixtures/make_tables.py).
TEST(JsmathTables, MatchTheIndependentConstruction) {
  const chrome::Tables& t = *chrome::tables::TABLES;
  const auto lines = read_fixture("tables.txt");
  // 64 exp, 91 log and 91 reciprocal entries; a truncated fixture stops the test here instead of
  // passing on fewer lines.
  ASSERT_EQ(lines.size(), 64u + 91u + 91u);
  for (const auto& line : lines) {
    const std::string& kind = line.tokens.at(0);
    const std::size_t j = line.count(1);
    if (kind == "exp") {
      EXPECT_EQ(hex_of(t.exp.at(j).hi), line.tokens.at(2)) << "exp " << j;
      EXPECT_EQ(hex_of(t.exp.at(j).lo), line.tokens.at(3)) << "exp " << j;
    } else if (kind == "log") {
      EXPECT_EQ(hex_of(t.log.at(j).hi), line.tokens.at(2)) << "log " << j;
      EXPECT_EQ(hex_of(t.log.at(j).lo), line.tokens.at(3)) << "log " << j;
    } else {
      EXPECT_EQ(hex_of(t.reciprocal.at(j)), line.tokens.at(2)) << "reciprocal " << j;
    }
  }
}

// The tables hold what the construction yields, which is not always the
// nearest double-double of the true value.
TEST(JsmathTables, SomeEntriesAreNotTheNearestDoubleDouble) {
  const chrome::Tables& t = *chrome::tables::TABLES;
  mpfr_t v;
  mpfr_init2(v, 300);
  int differ = 0;
  // Consumes v: it is replaced by the remainder after hi. Any check that needs the true value,
  // such as the one on exp's hi, must come before this call.
  auto nearest_lo = [&](double hi) {
    mpfr_sub_d(v, v, hi, MPFR_RNDN);
    return mpfr_get_d(v, MPFR_RNDN);
  };
  for (std::size_t j = 0; j < 64; ++j) {
    mpfr_set_ui(v, static_cast<unsigned long>(j), MPFR_RNDN);
    mpfr_div_ui(v, v, 64, MPFR_RNDN);
    mpfr_exp2(v, v, MPFR_RNDN);
    EXPECT_EQ(t.exp[j].hi, mpfr_get_d(v, MPFR_RNDN)) << "hi is the nearest f64, exp " << j;
    if (nearest_lo(t.exp[j].hi) != t.exp[j].lo) ++differ;
  }
  for (std::size_t j = 0; j < 91; ++j) {
    if (j == 37) continue;
    mpfr_set_d(v, t.reciprocal[j], MPFR_RNDN);
    mpfr_log(v, v, MPFR_RNDN);
    mpfr_neg(v, v, MPFR_RNDN);
    if (nearest_lo(t.log[j].hi) != t.log[j].lo) ++differ;
  }
  mpfr_clear(v);
  EXPECT_GT(differ, 0);
  RecordProperty("entries_not_nearest", differ);
}

// Each test runs in its own process under CTest, so this is the first use.
TEST(JsmathTables, ConcurrentFirstUseBuildsOnce) {
  constexpr int THREADS = 8;
  std::atomic<int> ready{0};
  std::vector<double> results(THREADS);
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      // Each thread spins until all eight have started, so that their first calls into the tables
      // fall close together and really compete for the build.
      while (ready.load() < THREADS) {
      }
      // Each thread writes only its own element, and the vector is read after the joins, so the
      // results need no lock.
      results[static_cast<std::size_t>(i)] = chrome::exp(1.0) + chrome::log(10.0);
    });
  }
  for (auto& t : threads) t.join();
  for (const double r : results) EXPECT_EQ(r, 2.718281828459045 + 2.302585092994046);
  EXPECT_EQ(&*chrome::tables::TABLES, &*chrome::tables::TABLES);
}

// V8's kernels are within one unit of the true value, ours are correctly
// rounded: they may differ by at most one unit, and agree on special values.
TEST(JsmathBrowser, KernelsAgreeWithV8WithinOneUnit) {
  const struct {
    const char* file;
    double (*fn)(double);
  } sets[] = {{"v8_sin.txt", chrome::sin},   {"v8_cos.txt", chrome::cos},   {"v8_exp.txt", chrome::exp},
              {"v8_log.txt", chrome::log},   {"v8_log2.txt", chrome::log2}, {"v8_log10.txt", chrome::log10}};
  for (const auto& s : sets) {
    const auto lines = read_fixture(s.file);
    ASSERT_GT(lines.size(), 1000u) << s.file;
    int exact = 0;
    for (const auto& line : lines) {
      const double x = line.f64(0);
      const double v8 = line.f64(1);
      const double got = s.fn(x);
      // Skipped lines still count in lines.size(), so they weigh against the nine-tenths share of
      // exact matches required below.
      if (std::fabs(x) > 1e15 && (s.fn == chrome::sin || s.fn == chrome::cos)) continue;  // reduction range
      // A distance in units says nothing for NaN and would hide the sign of a zero, so these
      // results must match exactly and count as exact.
      if (std::isnan(v8) || std::isinf(v8) || v8 == 0.0) {
        EXPECT_TRUE(same(got, v8)) << s.file << " x=" << hex_of(x);
        ++exact;
        continue;
      }
      EXPECT_LE(ulps(got, v8), 1) << s.file << " x=" << hex_of(x) << " got " << hex_of(got) << " v8 " << hex_of(v8);
      if (same(got, v8)) ++exact;
    }
    EXPECT_GT(exact, static_cast<int>(lines.size() * 9 / 10)) << s.file;
  }
}

TEST(JsmathBrowser, HypotMatchesV8) {
  const auto lines = read_fixture("v8_hypot.txt");
  ASSERT_GT(lines.size(), 1000u);
  for (const auto& line : lines) {
    // A line holds the count n, then n values, then V8's result, so the result sits at index 1 +
    // n. With n = 0 there is no first value to print.
    const std::size_t n = line.count(0);
    std::vector<double> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(line.f64(1 + i));
    const double want = line.f64(1 + n);
    const double got = chrome::hypot(std::span<const double>(v));
    EXPECT_TRUE(same(got, want)) << "n=" << n << " first=" << (n ? hex_of(v[0]) : "") << " got " << hex_of(got)
                                 << " v8 " << hex_of(want);
  }
}

// Where the script's rules, a special operand or an exact result decide, the
// bits must match. Elsewhere the platform's pow decides the last bit, and
// V8's own pow (not correctly rounded) may differ from it by one unit.
bool decided_by_rules(double x, double y, double result) {
  const auto special = [](double v) { return std::isnan(v) || std::isinf(v) || v == 0.0; };
  // Powers of ten up to 10^22 are exact doubles, because 5^22 is below 2^53 and 5^23 is not. With
  // y = 0.5, 1 or 2 a single correctly rounded operation, or none, gives the answer.
  return special(result) || special(x) || special(y) || x == 1.0 || x == -1.0 || y == 0.5 || y == 2.0 ||
         y == 1.0 || (x == 10.0 && y == std::floor(y) && y >= 0.0 && y <= 22.0);
}

TEST(JsmathBrowser, PowMatchesV8) {
  // The fixture opens with every pairing of 22 special operands, 484 lines. They are checked like
  // the rest but left out of the count of general cases.
  constexpr std::size_t SPECIAL_PAIRS = 22 * 22;
  const auto lines = read_fixture("v8_pow.txt");
  ASSERT_GT(lines.size(), SPECIAL_PAIRS + 1000);
  std::size_t exact = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double x = lines[i].f64(0);
    const double y = lines[i].f64(1);
    const double want = lines[i].f64(2);
    const double got = pow(x, y);
    if (decided_by_rules(x, y, want)) {
      EXPECT_TRUE(same(got, want)) << "pow(" << x << ", " << y << ") got " << hex_of(got) << " v8 " << hex_of(want);
      continue;
    }
    if (i >= SPECIAL_PAIRS && same(got, want)) ++exact;
    EXPECT_LE(ulps(got, want), 1) << "pow(" << x << ", " << y << ") got " << hex_of(got) << " v8 " << hex_of(want);
  }
  // Recorded rather than asserted, since the number of exact matches depends on the platform's
  // pow.
  RecordProperty("general_cases_equal_to_v8", static_cast<int>(exact));
}

}  // namespace
}  // namespace qvsound::jsmath
