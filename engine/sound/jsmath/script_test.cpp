/*
 * Checks the script number helpers in two ways: hand-written rows pin the edge cases (ties, signed
 * zeros, NaN, infinities, type limits), and fixture files supply inputs with their expected
 * results, one case per line. Where a zero's sign or a NaN result matters, values are compared
 * through same() or by their bits, since == cannot tell them apart. Each fixture test first
 * asserts a minimum number of lines, so an empty file fails instead of passing with nothing
 * compared.
 */
#include "sound/jsmath/script.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "sound/jsmath/fixture_reader.h"

namespace qvsound::js {
namespace {

using jsmath::testing::bits_of;
using jsmath::testing::hex_of;
using jsmath::testing::read_fixture;

constexpr double INF = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Any NaN matches any other, whatever its payload; everything else must agree bit for bit, so +0
// and -0 differ here although == calls them equal.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || bits_of(a) == bits_of(b); }

TEST(ScriptRound, TiesGoUp) {
  struct Row {
    double x;
    double want;
    const char* why;
  };
  // The value just below one half catches a floor(x + 0.5) implementation: that sum rounds up to
  // 1.0 and would give 1, while floor 0 with a fraction under 0.5 gives 0.
  const Row rows[] = {
      {0.5, 1.0, "tie goes up"},
      {-0.5, 0.0, "negative tie also goes up"},
      {-1.5, -1.0, "negative tie also goes up"},
      {2.5, 3.0, "no banker's rounding"},
      {0.49999999999999994, 0.0, "largest double below one half"},
      {-2.6, -3.0, "ordinary rounding below zero"},
      {4503599627370495.5, 4503599627370496.0, "half at 2^52"},
      {-0.0, -0.0, "zero keeps its sign"},
      {INF, INF, "non-finite unchanged"},
      {-INF, -INF, "non-finite unchanged"},
      {NaN, NaN, "non-finite unchanged"},
  };
  for (const Row& r : rows) EXPECT_TRUE(same(js::round(r.x), r.want)) << r.why << ": " << r.x;
}

// Math.round agrees everywhere except the sign of a zero result for
// -0.5 <= x < 0, where the floor-and-fraction rule gives +0 and the browser -0.
TEST(ScriptRound, MatchesV8UpToTheSignOfNegativeFractions) {
  const auto lines = read_fixture("v8_round.txt");
  ASSERT_GT(lines.size(), 1000u);
  for (const auto& line : lines) {
    const double x = line.f64(0);
    const double want = line.f64(1);
    const double got = js::round(x);
    // For x = -0.25 the floor is -1 and the fraction 0.75, so the result is -1 + 1 = +0. Both
    // sides are pinned to their own zero, so a change in either is noticed. An input of -0.0 is
    // not below zero and takes the exact comparison further down.
    if (x < 0.0 && x >= -0.5) {
      EXPECT_TRUE(same(got, 0.0)) << hex_of(x);
      EXPECT_TRUE(same(want, -0.0)) << hex_of(x);
      continue;
    }
    EXPECT_TRUE(same(got, want)) << hex_of(x) << " got " << hex_of(got) << " v8 " << hex_of(want);
  }
}

TEST(ScriptMinMax, NaNAndSignedZeros) {
  struct Row {
    double a;
    double b;
    double min;
    double max;
    const char* why;
  };
  // The rows with opposite zeros come in both argument orders, because a plain a < b test finds
  // the two equal and would return whichever operand it happens to favour.
  const Row rows[] = {
      {1.0, 2.0, 1.0, 2.0, "ordinary"},
      {NaN, 1.0, NaN, NaN, "NaN first"},
      {1.0, NaN, NaN, NaN, "NaN second"},
      {0.0, -0.0, -0.0, 0.0, "opposite zeros"},
      {-0.0, 0.0, -0.0, 0.0, "opposite zeros, swapped"},
      {-0.0, -0.0, -0.0, -0.0, "same zeros"},
      {-INF, INF, -INF, INF, "infinities"},
  };
  for (const Row& r : rows) {
    EXPECT_TRUE(same(js::min(r.a, r.b), r.min)) << "min: " << r.why;
    EXPECT_TRUE(same(js::max(r.a, r.b), r.max)) << "max: " << r.why;
  }
}

TEST(ScriptMinMax, MatchesV8) {
  const auto lines = read_fixture("v8_minmax.txt");
  ASSERT_GT(lines.size(), 300u);
  // Columns are a, b, the expected min, the expected max.
  for (const auto& line : lines) {
    const double a = line.f64(0);
    const double b = line.f64(1);
    EXPECT_TRUE(same(js::min(a, b), line.f64(2))) << hex_of(a) << " " << hex_of(b);
    EXPECT_TRUE(same(js::max(a, b), line.f64(3))) << hex_of(a) << " " << hex_of(b);
  }
}

// The doubles next to the limits matter most: 2^63 - 1024 and 2^64 - 2048 still fit and must
// convert exactly, while anything from the power of two upwards must be caught before the cast,
// which is undefined for values out of range.
TEST(ScriptSaturate, CountsAndIndices) {
  EXPECT_EQ(to_i64(NaN), 0);
  EXPECT_EQ(to_i64(-3.7), -3) << "truncates toward zero";
  EXPECT_EQ(to_i64(9.3e18), std::numeric_limits<std::int64_t>::max()) << "at or above 2^63";
  EXPECT_EQ(to_i64(-9.3e18), std::numeric_limits<std::int64_t>::min()) << "at or below -2^63";
  EXPECT_EQ(to_i64(-INF), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(to_i64(9223372036854774784.0), 9223372036854774784) << "largest double below 2^63";
  EXPECT_EQ(to_u64(-1.0), 0u) << "negatives give 0 unsigned";
  EXPECT_EQ(to_u64(NaN), 0u);
  EXPECT_EQ(to_u64(1.9e19), std::numeric_limits<std::uint64_t>::max()) << "at or above 2^64";
  EXPECT_EQ(to_u64(18446744073709549568.0), 18446744073709549568u) << "largest double below 2^64";
  EXPECT_EQ(to_index(INF), std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(saturate<std::int32_t>(3e9), std::numeric_limits<std::int32_t>::max());
  // The upper bound for 8 bits is 256, not 255, so 255.9 passes it and is truncated to 255 by the
  // ordinary cast.
  EXPECT_EQ(saturate<std::uint8_t>(255.9), 255);
}

TEST(ScriptSaturate, WindowLengths) {
  struct Row {
    double seconds;
    double frame;
    std::int64_t want;
    const char* why;
  };
  // The quotients of 0.14 and 0.07 land slightly above the whole number; rounding to nearest
  // absorbs that error, where taking the ceiling would add a frame. The two zero frame lengths
  // rely on IEEE division giving infinity and NaN.
  const Row rows[] = {
      {2.0, 0.01, 200, "block of 2 s at 10 ms"},
      {0.14, 0.01, 14, "0.14 / 0.01 is 14.000000000000002"},
      {0.07, 0.01, 7, "0.07 / 0.01 is 7.000000000000001"},
      {0.005, 0.01, 1, "a half frame rounds up"},
      {1.0, 0.0, std::numeric_limits<std::int64_t>::max(), "infinite quotient saturates"},
      {0.0, 0.0, 0, "NaN quotient gives 0"},
  };
  for (const Row& r : rows) EXPECT_EQ(window_length(r.seconds, r.frame), r.want) << r.why;
}

TEST(ScriptOrZero, FallsBackOnZeroAndNaN) {
  // Needs same(): EXPECT_EQ would also accept a -0 that came back unchanged.
  EXPECT_TRUE(same(or_zero(-0.0), 0.0));
  EXPECT_TRUE(same(or_zero(NaN), 0.0));
  EXPECT_EQ(or_zero(-2.5), -2.5);
}

TEST(ScriptSort, IsStableAndKeepsZerosInOrder) {
  // The zeros enter as +, -, +, - around the -1, so after the -1 they must come out with that same
  // alternation. Without a NaN in the input this runs the std::stable_sort branch.
  const std::vector<double> s = sorted({0.0, -0.0, -1.0, 0.0, -0.0});
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0], -1.0);
  EXPECT_FALSE(std::signbit(s[1])) << "zeros keep input order";
  EXPECT_TRUE(std::signbit(s[2]));
  EXPECT_FALSE(std::signbit(s[3]));
  EXPECT_TRUE(std::signbit(s[4]));
  const std::vector<float> f{3.5f, 0.1f};
  const std::vector<double> sf = sorted(std::span<const float>(f));
  // The expected value is widened from 0.1f, because the double literal 0.1 is a different number.
  EXPECT_EQ(sf[0], static_cast<double>(0.1f)) << "floats widen exactly";
  EXPECT_TRUE(sorted(std::span<const double>()).empty());
}

TEST(ScriptSort, NaNDoesNotBreakTheSort) {
  // A NaN sends this through the hand-written merge. The passes end at 1, 2, 3, NaN, NaN, 0.5: the
  // 0.5 never moves ahead of the NaN before it, since 0.5 < NaN is false. The output is therefore
  // not fully ascending, and the test asks only that no value is lost or duplicated into a NaN.
  const std::vector<double> s = sorted({3.0, NaN, 1.0, 2.0, NaN, 0.5});
  ASSERT_EQ(s.size(), 6u);
  int nans = 0;
  for (const double v : s) nans += std::isnan(v) ? 1 : 0;
  EXPECT_EQ(nans, 2) << "every value is kept";
}

TEST(ScriptSort, MatchesV8) {
  const auto lines = read_fixture("v8_sort.txt");
  ASSERT_GT(lines.size(), 200u);
  for (const auto& line : lines) {
    // A line holds n, then the n inputs, then the n expected outputs, so output i sits at column 1
    // + n + i.
    const std::size_t n = line.count(0);
    std::vector<double> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(line.f64(1 + i));
    const std::vector<double> s = sorted(std::span<const double>(v));
    ASSERT_EQ(s.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      // Comparing bits also checks the order of +0 and -0, which a numeric comparison would let
      // through.
      EXPECT_EQ(bits_of(s[i]), bits_of(line.f64(1 + n + i))) << "n=" << n << " at " << i;
    }
  }
}

TEST(ScriptQuantile, PicksTheFlooredElement) {
  struct Row {
    std::vector<double> v;
    double q;
    double want;
    const char* why;
  };
  // Empty input is rejected by the range check on the index: q = 0.5 gives floor(-0.5) = -1, and q
  // = 0 gives -0, which passes i >= 0 but not i < 0. For four values at q = 0.5 the index is
  // floor(1.5) = 1, hence 2.0.
  const Row rows[] = {
      {{}, 0.5, 0.0, "empty input"},
      {{}, 0.0, 0.0, "empty input at q = 0"},
      {{0.0, 0.0, 5.0}, 0.5, 0.0, "picked element is 0"},
      {{1.0, 2.0, 3.0, 4.0}, 0.5, 2.0, "lower middle on an even count"},
      {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 0.98, 8.0, "element floor(0.98 * 9) = 8"},
      {{-0.0, -0.0}, 1.0, 0.0, "zero falls back to +0"},
      {{1.0, 2.0}, -0.5, 0.0, "negative index: no value"},
      {{1.0, 2.0}, 2.0, 0.0, "index past the end: no value"},
      {{1.0, 2.0}, NaN, 0.0, "NaN index: no value"},
      {{-3.0, 7.0}, 0.0, -3.0, "negative values are kept"},
  };
  for (const Row& r : rows) {
    EXPECT_TRUE(same(quantile(std::span<const double>(r.v), r.q), r.want)) << r.why;
  }
  const std::vector<float> f{0.25f, 0.75f, 0.5f};
  EXPECT_EQ(quantile(std::span<const float>(f), 1.0), 0.75);
}

TEST(ScriptQuantile, MatchesV8) {
  const auto lines = read_fixture("v8_quantile.txt");
  ASSERT_GT(lines.size(), 200u);
  for (const auto& line : lines) {
    const std::size_t n = line.count(0);
    std::vector<double> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(line.f64(1 + i));
    // After the n values come a count of picks and then that many pairs of q and expected result.
    // With n = 3 the count is at column 4, the first pair at 5 and 6, the next at 7 and 8.
    const std::size_t picks = line.count(1 + n);
    for (std::size_t p = 0; p < picks; ++p) {
      const double q = line.f64(2 + n + 2 * p);
      const double want = line.f64(3 + n + 2 * p);
      EXPECT_TRUE(same(quantile(std::span<const double>(v), q), want)) << "n=" << n << " q=" << q;
    }
  }
}

}  // namespace
}  // namespace qvsound::js
