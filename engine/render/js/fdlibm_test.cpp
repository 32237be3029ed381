/*
 * Checks sine, cosine and the reduction by pi/2 against MPFR and against fixed results. Comparison
 * is on bit patterns where the answer must be identical, and on a count of neighbouring doubles
 * where one unit of error is allowed. The random tests seed their generators with constants, so a
 * failing draw comes back on the next run with the same library. Within this namespace an
 * unqualified sin or cos means the function under test, which is why the platform's versions are
 * written with std::.
 */
#include "render/js/fdlibm.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace qv::fdlibm {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Upper bound for the random draws. The reduction tests just the high word, so it still accepts
// somewhat larger doubles that share 0x413921fb; RangesAndBoundaries covers that edge.
constexpr double kMediumLimit = 1647099.3291652855;  // about 2^20*pi/2, high word 0x413921fb

// Comparing patterns tells -0.0 from 0.0, which == on doubles would not.
uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

double from_words(uint32_t hi, uint32_t lo) { return std::bit_cast<double>((uint64_t{hi} << 32) | lo); }

// Distance in units in the last place, across zero too.
uint64_t ulps(double a, double b) {
  // Maps doubles to integers in numeric order. Read as int64, negative doubles run backwards, so
  // they are reflected about the minimum: -0.0 has the pattern INT64_MIN and gives 0, the same key
  // as 0.0, and -5e-324 gives -1. The distance from -5e-324 to 5e-324 is therefore 2.
  auto key = [](double x) {
    int64_t i = std::bit_cast<int64_t>(x);
    return i < 0 ? std::numeric_limits<int64_t>::min() - i : i;
  };
  int64_t ka = key(a), kb = key(b);
  // The subtraction is done unsigned because keys of opposite sign can lie further apart than
  // int64 can hold, as with the largest double and its negative.
  return ka > kb ? static_cast<uint64_t>(ka) - static_cast<uint64_t>(kb)
                 : static_cast<uint64_t>(kb) - static_cast<uint64_t>(ka);
}

// Correctly rounded reference from MPFR.
class Reference {
 public:
  // 53 bits match the significand of a double, so loading the argument is exact and, for results
  // in the normal range, the function call is the one place where rounding happens.
  Reference() {
    mpfr_init2(in_, 53);
    mpfr_init2(out_, 53);
  }
  ~Reference() {
    mpfr_clear(in_);
    mpfr_clear(out_);
  }
  double sin(double x) { return run(x, mpfr_sin); }
  double cos(double x) { return run(x, mpfr_cos); }

 private:
  // Both public methods share this path and differ in the MPFR function passed in. Each call
  // overwrites in_ and out_, so one Reference must not serve two threads at once.
  double run(double x, int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)) {
    mpfr_set_d(in_, x, MPFR_RNDN);
    f(out_, in_, MPFR_RNDN);
    return mpfr_get_d(out_, MPFR_RNDN);
  }
  mpfr_t in_, out_;
};

TEST(FdlibmSinCos, ExactResults) {
  struct Case {
    double x, sin, cos;
    const char* why;
  } cases[] = {
      {0.0, 0.0, 1.0, "zero"},
      {-0.0, -0.0, 1.0, "negative zero keeps its sign in sine"},
      {0x1p-30, 0x1p-30, 1.0, "below 2^-27 sine is x, cosine 1"},
      {-0x1p-28, -0x1p-28, 1.0, "negative tiny"},
      {5e-324, 5e-324, 1.0, "least subnormal"},
      {std::numeric_limits<double>::min(), std::numeric_limits<double>::min(), 1.0, "least normal"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bits(sin(c.x)), bits(c.sin)) << c.why;
    EXPECT_EQ(bits(cos(c.x)), bits(c.cos)) << c.why;
  }
  // NaN is tested with isnan rather than by pattern, since its sign and payload are not part of
  // the contract. For infinities the result comes from x - x.
  for (double x : {kNaN, -kNaN, kInf, -kInf}) {
    EXPECT_TRUE(std::isnan(sin(x))) << x;
    EXPECT_TRUE(std::isnan(cos(x))) << x;
  }
}

// Random arguments in each range of the algorithm, plus the doubles nearest
// to multiples of pi/2 where the reduction cancels most: within one ulp of
// the correctly rounded value.
TEST(FdlibmSinCos, WithinOneUlpOfCorrectlyRounded) {
  std::mt19937_64 rng(1647099);
  Reference ref;
  // log_uniform spreads the draws evenly over exponents. A linear draw from 2^-60 to 2^-26 would
  // put about half the values above 2^-27 and almost none near the small end.
  struct Range {
    double lo, hi;
    bool log_uniform;
    const char* why;
  } ranges[] = {
      {0x1p-60, 0x1p-26, true, "tiny, around the 2^-27 shortcut"},
      {0x1p-26, 0.7853981633974483, false, "kernel only, |x| <= pi/4"},
      {0.7853981633974483, 2.356194490192345, false, "n = +-1 path, |x| < 3pi/4"},
      {2.356194490192345, 100.0, false, "medium path, quick check"},
      {100.0, kMediumLimit, true, "medium path up to 2^20*pi/2"},
  };
  for (const Range& r : ranges) {
    std::uniform_real_distribution<double> linear(r.lo, r.hi);
    std::uniform_real_distribution<double> log2x(std::log2(r.lo), std::log2(r.hi));
    for (int i = 0; i < 20000; ++i) {
      double x = r.log_uniform ? std::exp2(log2x(rng)) : linear(rng);
      // A further draw decides the sign, so the negative branches of the reduction are exercised
      // in each range as well.
      if (rng() & 1) x = -x;
      ASSERT_LE(ulps(sin(x), ref.sin(x)), 1u) << r.why << " sin(" << x << ")";
      ASSERT_LE(ulps(cos(x), ref.cos(x)), 1u) << r.why << " cos(" << x << ")";
    }
  }

  mpfr_t half_pi, k_half_pi;
  // 200 bits leave k*pi/2 accurate far past the 53 bits it is rounded to below, even for k near
  // 2^20.
  mpfr_init2(half_pi, 200);
  mpfr_init2(k_half_pi, 200);
  mpfr_const_pi(half_pi, MPFR_RNDN);
  mpfr_div_2ui(half_pi, half_pi, 1, MPFR_RNDN);
  std::uniform_int_distribution<long> multiple(1, 1 << 20);
  for (int i = 0; i < 20000; ++i) {
    // The first 64 rounds walk k = 1 to 64, which covers each entry of the reduction's 32-entry
    // table of high words and goes past its end; later rounds pick k at random.
    long k = i < 64 ? i + 1 : multiple(rng);
    mpfr_mul_si(k_half_pi, half_pi, k, MPFR_RNDN);
    double x = mpfr_get_d(k_half_pi, MPFR_RNDN);
    // Odd rounds use the next double up instead of the nearest one, so arguments beside the point
    // of strongest cancellation are tried too.
    if (i & 1) x = std::nextafter(x, kInf);
    // For k = 2^20 the step up can pass the limit, where the result would come from the platform's
    // functions.
    if (x > kMediumLimit) continue;
    for (double s : {x, -x}) {
      ASSERT_LE(ulps(sin(s), ref.sin(s)), 1u) << "near " << k << "*pi/2: sin(" << s << ")";
      ASSERT_LE(ulps(cos(s), ref.cos(s)), 1u) << "near " << k << "*pi/2: cos(" << s << ")";
    }
  }
  mpfr_clear(half_pi);
  mpfr_clear(k_half_pi);
}

TEST(FdlibmSinCos, BeyondTheMediumRangeIsThePlatforms) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> log2x(std::log2(kMediumLimit), 1023.0);
  // The first entry is the smallest double whose high word exceeds 0x413921fb, which is exactly
  // 1647100.
  std::vector<double> xs = {from_words(0x413921fc, 0), 1e7, 1e22, 0x1p1023, std::numeric_limits<double>::max()};
  for (int i = 0; i < 2000; ++i) xs.push_back(std::exp2(log2x(rng)));
  for (double x : xs) {
    for (double s : {x, -x}) {
      volatile double v = s;  // keep the compiler from folding std::sin
      EXPECT_EQ(bits(sin(s)), bits(std::sin(v))) << s;
      EXPECT_EQ(bits(cos(s)), bits(std::cos(v))) << s;
    }
  }
}

TEST(FdlibmRemPio2, RangesAndBoundaries) {
  // The low word plays no part in the range check, so this is the largest argument reduced:
  // 1647100 - 2^-32. It lies about 0.671 above 2^20*pi/2, less than pi/4, so n is still 2^20 as
  // expected below.
  const double last = from_words(0x413921fb, 0xffffffff);
  const double first_beyond = from_words(0x413921fc, 0);
  struct Case {
    double x;
    bool has;
    const char* why;
  } cases[] = {
      {0.5, true, "inside pi/4"}, {last, true, "last medium argument"},  {-last, true, "negative last"},
      {first_beyond, false, "beyond 2^20*pi/2"}, {-first_beyond, false, "negative beyond"},
      {kInf, false, "infinity"}, {kNaN, false, "NaN"},
  };
  for (const Case& c : cases) EXPECT_EQ(rem_pio2(c.x).has_value(), c.has) << c.why;

  auto small = rem_pio2(0.5);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->n, 0);
  EXPECT_EQ(bits(small->y0), bits(0.5));
  EXPECT_EQ(bits(small->y1), bits(0.0));
  auto neg_zero = rem_pio2(-0.0);
  ASSERT_TRUE(neg_zero);
  // Small arguments are handed back as y0 unchanged, which keeps the sign of zero.
  EXPECT_EQ(bits(neg_zero->y0), bits(-0.0));

  auto up = rem_pio2(last);
  auto down = rem_pio2(-last);
  ASSERT_TRUE(up && down);
  EXPECT_EQ(up->n, 1 << 20);
  // Beyond 3pi/4 the reduction works on |x| and negates n, y0 and y1 at the end, so both signs
  // must agree bit for bit.
  EXPECT_EQ(down->n, -up->n);
  EXPECT_EQ(bits(down->y0), bits(-up->y0));
  EXPECT_EQ(bits(down->y1), bits(-up->y1));
}

// y0 + y1 against x - n*pi/2 worked out with 400 bits of pi, relative error.
TEST(FdlibmRemPio2, ReducedArgumentIsAccurate) {
  std::mt19937_64 rng(42);
  mpfr_t half_pi, exact, got, err;
  // The argument list is variadic and ends at a null pointer, which needs the cast to have the
  // pointer type MPFR reads.
  mpfr_inits2(400, half_pi, exact, got, err, static_cast<mpfr_ptr>(nullptr));
  mpfr_const_pi(half_pi, MPFR_RNDN);
  mpfr_div_2ui(half_pi, half_pi, 1, MPFR_RNDN);
  // Starting at 2^-1 includes arguments below pi/4, where n is 0 and the reduction must be exact.
  std::uniform_real_distribution<double> log2x(-1.0, std::log2(kMediumLimit));
  for (int i = 0; i < 20000; ++i) {
    double x = std::exp2(log2x(rng));
    if (i % 4 == 1) {
      // Nearest double to a multiple of pi/2: heavy cancellation.
      mpfr_mul_si(exact, half_pi, 1 + static_cast<long>(rng() % (1 << 20)), MPFR_RNDN);
      x = mpfr_get_d(exact, MPFR_RNDN);
      if (x > kMediumLimit) continue;
    }
    if (rng() & 1) x = -x;
    auto red = rem_pio2(x);
    ASSERT_TRUE(red) << x;
    // pi/4 is about 0.7854; the small allowance is for arguments right at a switch between
    // branches.
    ASSERT_LE(std::fabs(red->y0 + red->y1), 0.786) << x;
    mpfr_mul_si(exact, half_pi, red->n, MPFR_RNDN);
    mpfr_d_sub(exact, x, exact, MPFR_RNDN);  // x - n*pi/2
    mpfr_set_d(got, red->y0, MPFR_RNDN);
    // The tail is added at 400 bits. Summed as doubles, y0 + y1 would round to 53 bits and the
    // 2^-66 bound could not be checked.
    mpfr_add_d(got, got, red->y1, MPFR_RNDN);
    mpfr_sub(err, got, exact, MPFR_RNDN);
    // Dividing by the exact remainder matters near multiples of pi/2, where it is tiny and an
    // absolute error would hide lost digits. It cannot be zero, because x is not zero and pi is
    // irrational.
    mpfr_div(err, err, exact, MPFR_RNDN);
    // Over 66 good bits: the kernels need a few more than the 53 of a result.
    ASSERT_LT(std::fabs(mpfr_get_d(err, MPFR_RNDN)), 0x1p-66) << x;
  }
  mpfr_clears(half_pi, exact, got, err, static_cast<mpfr_ptr>(nullptr));
}

// Pinned results, cross-checked with Node.js 20 (V8's fdlibm port without
// fused operations): equal bit for bit except where noted.
TEST(FdlibmSinCos, PinnedValues) {
  struct Case {
    double x, sin, cos;
    const char* why;
  } cases[] = {
      {0.5, 0.479425538604203, 0.8775825618903728, "kernel"},
      {0.1, 0.09983341664682815, 0.9950041652780257, "cosine one ulp above the correctly rounded value"},
      {0.3, 0.29552020666133955, 0.955336489125606, "cosine kernel at its 0.3 switch"},
      {0.7853981633974483, 0.7071067811865475, 0.7071067811865476, "pi/4, kernel edge"},
      {1.5707963267948966, 1, 6.123233995736766e-17, "pi/2 split"},
      {2.356194490192345, 0.7071067811865476, -0.7071067811865475, "3pi/4"},
      {3.141592653589793, 1.2246467991473532e-16, -1, "pi"},
      {4.71238898038469, -1, -1.8369701987210297e-16, "3pi/2"},
      {6.283185307179586, -2.4492935982947064e-16, 1, "2pi"},
      {-7.5, -0.9379999767747389, 0.3466353178350258, "negative"},
      {12345.678, -0.7040813137533816, 0.7101193587160628, "medium"},
      {1e6, -0.34999350217129294, 0.9367521275331447, "large medium"},
      {1647099, -0.3232532403530771, 0.9463124973290988, "near the medium limit"},
      // Node differs by one ulp in one of the two here (its value in the
      // comment): the fused kernels round once where V8 rounds twice.
      {-0.4888275696476654, -0.46959109112438563, 0.8828840281354109, "sine kernel; V8 -0.4695910911243856"},
      {-0.9187192923807257, -0.7948250892803682, 0.6068385925849267, "n = -1; V8 cos 0.6068385925849268"},
      {-2.228440941084494, -0.7914341654590468, -0.6112544165436699, "n = -1; V8 sin -0.7914341654590467"},
      {24.315467505100813, -0.7292831913165372, 0.6842119750948291, "medium; V8 cos 0.6842119750948292"},
      {91.82407683637749, -0.6577968065662787, -0.7531954336499962, "medium; V8 sin -0.6577968065662786"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bits(sin(c.x)), bits(c.sin)) << c.why << " sin(" << c.x << ")";
    EXPECT_EQ(bits(cos(c.x)), bits(c.cos)) << c.why << " cos(" << c.x << ")";
  }
}

}  // namespace
}  // namespace qv::fdlibm
