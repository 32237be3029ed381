/*
 * Tests the FFT for numerical correctness and for exact bits. Correctness is checked against a
 * direct sum and against the separation's tabled plan, within a tolerance. Exactness is checked
 * against recurrence_fft, a plain scalar loop that takes only the stage twiddles from the Fft
 * object, and between the two entry points run and run_reordered. Sizes lie on both sides of 16,
 * where the transform changes to another code path.
 */
#include "sound/onsets/fft.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sound/hpss/spectral_frames.h"
#include "sound/hpss/test_signals.h"

namespace qvsound {
namespace {

TEST(Fft, StagesUpToTheSize) {
  EXPECT_EQ(Fft(1).twiddles().size(), 0u);
  EXPECT_EQ(Fft(2).twiddles().size(), 1u);
  EXPECT_EQ(Fft(1024).twiddles().size(), 10u);
  const Fft four(4);
  const auto& t = four.twiddles();
  // Only the components that round to exactly -1 are compared. The sine of stage 2 would not do,
  // as the f64 value of pi leaves a tiny remainder instead of 0.
  EXPECT_EQ(t[0].first, -1.0) << "stage 2: e^(-i pi)";
  EXPECT_EQ(t[1].second, -1.0) << "stage 4: e^(-i pi/2)";
}

TEST(Fft, MatchesADirectTransform) {
  for (std::size_t n : {2u, 8u, 64u, 512u}) {
    const std::vector<float> x = testsig::noise(n, 1.0, static_cast<std::uint32_t>(n));
    const std::vector<float> y = testsig::noise(n, 1.0, static_cast<std::uint32_t>(n + 1));
    std::vector<double> re(x.begin(), x.end()), im(y.begin(), y.end());
    Fft(n).run(re, im);
    for (std::size_t k = 0; k < n; ++k) {
      long double sr = 0, si = 0;
      for (std::size_t j = 0; j < n; ++j) {
        // Reducing j * k modulo n keeps the angle within one turn, so that the reference loses no
        // accuracy to large arguments. For n = 8, j = 7 and k = 7, 49 becomes 1.
        const long double a = -2.0L * 3.14159265358979323846264338327950288L * (long double)(j * k % n) / n;
        sr += x[j] * std::cos(a) - y[j] * std::sin(a);
        si += x[j] * std::sin(a) + y[j] * std::cos(a);
      }
      EXPECT_NEAR(re[k], static_cast<double>(sr), 1e-9 * n) << n << " " << k;
      EXPECT_NEAR(im[k], static_cast<double>(si), 1e-9 * n) << n << " " << k;
    }
  }
}

TEST(Fft, RecurrenceTwiddlesDifferFromTheTabledPlanOnlyByRounding) {
  // The separation's plan tables its twiddles; this one advances them by
  // recurrence. Same transform, different rounding.
  const std::vector<float> x = testsig::noise(1024, 1.0, 77);
  std::vector<double> re1(x.begin(), x.end()), im1(1024, 0.0);
  std::vector<double> re2 = re1, im2 = im1;
  Fft(1024).run(re1, im1);
  hpss::fft_in_place(re2, im2, hpss::cached_plan_1024());
  // At least one value has to differ in its bits. This records that the two plans are not
  // interchangeable where exact results matter.
  bool any_differs = false;
  for (std::size_t k = 0; k < 1024; ++k) {
    EXPECT_NEAR(re1[k], re2[k], 1e-9);
    EXPECT_NEAR(im1[k], im2[k], 1e-9);
    any_differs = any_differs || re1[k] != re2[k] || im1[k] != im2[k];
  }
  EXPECT_TRUE(any_differs);
}

// The studio's loop: each block restarts the twiddle recurrence at 1.
void recurrence_fft(const Fft& fft, std::vector<double>& re, std::vector<double>& im) {
  const std::size_t n = re.size();
  // The same reversed counter as in the constructor, written out again so that the reference does
  // not rely on the stored swaps.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n / 2;
    for (; (j & bit) != 0; bit /= 2) j &= ~bit;
    j |= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  std::size_t c = 2;
  for (const auto& [wr, wi] : fft.twiddles()) {
    for (std::size_t b = 0; b < n; b += c) {
      double cr = 1.0, ci = 0.0;
      for (std::size_t k = 0; k < c / 2; ++k) {
        const std::size_t h = b + c / 2 + k;
        // Both products are taken before any store, since re[h] and im[h] are overwritten next.
        // The upper half is then written first because it still needs the old values at b + k.
        const double xr = cr * re[h] - ci * im[h];
        const double xi = im[h] * cr + re[h] * ci;
        re[h] = re[b + k] - xr;
        im[h] = im[b + k] - xi;
        re[b + k] = xr + re[b + k];
        im[b + k] = xi + im[b + k];
        // nr holds the new cosine back until the sine has used the old one. Changing the order or
        // grouping of these operations could change the last bits.
        const double nr = wr * cr - wi * ci;
        ci = ci * wr + cr * wi;
        cr = nr;
      }
    }
    c *= 2;
  }
}

TEST(Fft, SameBitsAsTheRecurrenceInEveryBlock) {
  // Size 1 has no stages and must come back unchanged. Sizes 2 to 8 take the stage loop, the
  // larger ones the combined first stages.
  for (std::size_t n : {1u, 2u, 4u, 8u, 32u, 512u, 2048u}) {
    const std::vector<float> x = testsig::noise(n, 1.0, static_cast<std::uint32_t>(3 * n));
    const std::vector<float> y = testsig::noise(n, 1.0, static_cast<std::uint32_t>(3 * n + 1));
    std::vector<double> re(x.begin(), x.end()), im(y.begin(), y.end());
    std::vector<double> want_re = re, want_im = im;
    const Fft fft(n);
    fft.run(re, im);
    recurrence_fft(fft, want_re, want_im);
    for (std::size_t k = 0; k < n; ++k) {
      // Comparing bit patterns also tells -0 from +0, which == treats as equal.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(re[k]), std::bit_cast<std::uint64_t>(want_re[k])) << n << " " << k;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(im[k]), std::bit_cast<std::uint64_t>(want_im[k])) << n << " " << k;
    }
  }
}

TEST(Fft, InputsReadInTheBitReversedOrderGiveTheSameBits) {
  for (std::size_t n : {1u, 2u, 8u, 512u, 1024u}) {
    const Fft fft(n);
    const std::vector<std::uint32_t>& order = fft.order();
    // An assertion rather than an expectation, because the loops below index `order` up to n - 1.
    ASSERT_EQ(order.size(), n);
    const std::vector<float> x = testsig::noise(n, 1.0, static_cast<std::uint32_t>(5 * n));
    const std::vector<float> y = testsig::noise(n, 1.0, static_cast<std::uint32_t>(5 * n + 1));
    std::vector<double> re(x.begin(), x.end()), im(y.begin(), y.end()), ordered_re(n), ordered_im(n);
    for (std::size_t k = 0; k < n; ++k) {
      // Being its own inverse is what lets a gather through order[k] replace the pairwise swaps in
      // run.
      ASSERT_EQ(order[order[k]], k) << "its own inverse";
      ordered_re[k] = re[order[k]];
      ordered_im[k] = im[order[k]];
    }
    fft.run(re, im);
    fft.run_reordered(ordered_re, ordered_im);
    for (std::size_t k = 0; k < n; ++k) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(ordered_re[k]), std::bit_cast<std::uint64_t>(re[k])) << n << " " << k;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(ordered_im[k]), std::bit_cast<std::uint64_t>(im[k])) << n << " " << k;
    }
  }
}

TEST(Fft, WrongSizeLeavesBuffersAlone) {
  std::vector<double> re(4, 1.0), im(4, 0.0);
  // Four values for a size of 8: the length check returns before the first swap, so nothing is
  // partly reordered.
  Fft(8).run(re, im);
  EXPECT_EQ(re, std::vector<double>(4, 1.0));
}

}  // namespace
}  // namespace qvsound
