/*
 * Checks on x86 that ExactFloatScope clears flush-to-zero, denormals-are-zero and directed
 * rounding, and puts them back afterwards. The tests set MXCSR directly and then observe both the
 * register and real subnormal arithmetic. The fixture restores the word found at the start, so a
 * failing test can't leak its modes into the next.
 */
#include "sound/jsmath/exact_float.h"

#include <cmath>

#include <gtest/gtest.h>

#include "sound/jsmath/jsmath.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>

namespace qvsound::jsmath {
namespace {

constexpr unsigned FTZ = 1u << 15;
constexpr unsigned DAZ = 1u << 6;
constexpr unsigned ROUND_DOWN = 1u << 13;
constexpr unsigned STATUS = 0x3f;  // sticky exception flags, set by arithmetic

// The sticky flags are masked out because the arithmetic under test may raise them.
unsigned control() { return _mm_getcsr() & ~STATUS; }

// Halving the smallest normal: 0 under FTZ, a subnormal otherwise.
double half_of_smallest_normal() {
  // volatile makes the multiplication happen at run time, under the current mode, instead of being
  // folded by the compiler.
  volatile double x = 2.2250738585072014e-308;
  volatile double h = x * 0.5;
  return h;
}

class ExactFloatScopeTest : public ::testing::Test {
 protected:
  void SetUp() override { host_ = _mm_getcsr(); }
  void TearDown() override { _mm_setcsr(host_); }
  unsigned host_ = 0;
};

TEST_F(ExactFloatScopeTest, ClearsAndRestoresHostFlushModes) {
  const unsigned altered = (host_ & ~STATUS) | FTZ | DAZ | ROUND_DOWN;
  _mm_setcsr(altered);
  EXPECT_TRUE(float_env_altered());
  EXPECT_EQ(half_of_smallest_normal(), 0.0) << "FTZ is in force before the scope";
  {
    ExactFloatScope scope;
    EXPECT_EQ(scope.saved() & ~STATUS, altered);
    EXPECT_FALSE(float_env_altered());
    EXPECT_EQ(half_of_smallest_normal(), 1.1125369292536007e-308);
    // e^-745.1 lies just above 2^-1075 (ln of that is about -745.13), so it rounds up to 2^-1074.
    EXPECT_EQ(chrome::exp(-745.1), 4.9406564584124654e-324) << "subnormal result survives";
    {
      // This scope saves an already default state, so its destructor has nothing to write.
      ExactFloatScope nested;
      EXPECT_FALSE(float_env_altered());
    }
    EXPECT_FALSE(float_env_altered()) << "the inner scope restores the outer state";
  }
  EXPECT_EQ(control(), altered) << "the host's bits come back";
}

TEST_F(ExactFloatScopeTest, LeavesTheDefaultStateAlone) {
  _mm_setcsr(host_ & ~(FTZ | DAZ | (3u << 13)));
  const unsigned before = control();
  {
    ExactFloatScope scope;
    EXPECT_EQ(control(), before);
  }
  EXPECT_EQ(control(), before);
}

}  // namespace
}  // namespace qvsound::jsmath
#endif
