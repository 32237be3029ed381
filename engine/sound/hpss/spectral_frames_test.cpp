/*
 * Checks the transform, the median selection and the frame producer against independent or
 * hand-derived answers. The transform is compared with KissFFT within a tolerance and with a plain
 * loop bit by bit, and median_of with a table and with sorting. Ring bundles a StftRing with the
 * groups and channels it refers to, and the StftRing tests read bands, totals and flatness through
 * it. Most signals are seeded noise from testsig, so a failure can be repeated from its printed
 * index.
 */
#include "sound/hpss/spectral_frames.h"

#include <gtest/gtest.h>
#include <kiss_fft.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <cmath>
#include <limits>
#include <vector>

#include "sound/hpss/test_signals.h"

namespace qvsound::hpss {
namespace {

// The table has 10-bit indices: 3 is 0000000011, which reversed is 1100000000, or 768. The address
// comparison shows that a second call returns the same plan, not a copy.
TEST(FftPlan, BitReversalAndTables) {
  const FftPlan& plan = cached_plan_1024();
  ASSERT_EQ(plan.size, 1024u);
  EXPECT_EQ(plan.bitrev[1], 512u);
  EXPECT_EQ(plan.bitrev[3], 768u);
  EXPECT_EQ(plan.bitrev[1023], 1023u);
  EXPECT_EQ(plan.cos[0], 1.0);
  EXPECT_EQ(plan.sin[0], 0.0);
  EXPECT_EQ(plan.window[0], 0.0);
  EXPECT_EQ(plan.window[512], 1.0);
  // Periodic Hann: the mean of w^2 is 3/8.
  EXPECT_NEAR(plan.window_power, 1024 * 0.375, 1e-9);
  EXPECT_EQ(&cached_plan_1024(), &plan);
  EXPECT_EQ(FftPlan::build(1000).size, 0u) << "not a power of two";
}

TEST(FftPlan, MatchesAnIndependentTransform) {
  const std::size_t n = 1024;
  const FftPlan& plan = cached_plan_1024();
  std::vector<float> x = testsig::noise(n, 1.0, 7);
  std::vector<float> y = testsig::noise(n, 1.0, 8);
  // Different noise in the real and imaginary parts makes the input truly complex, so a mix-up
  // between the two parts would show.
  std::vector<double> re(x.begin(), x.end()), im(y.begin(), y.end());
  fft_in_place(re, im, plan);

  // The second argument 0 selects the forward direction, matching the negative angles of the plan.
  kiss_fft_cfg cfg = kiss_fft_alloc(static_cast<int>(n), 0, nullptr, nullptr);
  ASSERT_NE(cfg, nullptr);
  std::vector<kiss_fft_cpx> in(n), out(n);
  for (std::size_t i = 0; i < n; ++i) in[i] = {x[i], y[i]};
  kiss_fft(cfg, in.data(), out.data());
  kiss_fft_free(cfg);
  for (std::size_t k = 0; k < n; ++k) {
    // KissFFT computes in single precision by default, so agreement is asked only to an absolute
    // tolerance; exact bits are the next test's business.
    EXPECT_NEAR(re[k], out[k].r, 2e-3) << k;
    EXPECT_NEAR(im[k], out[k].i, 2e-3) << k;
  }
}

// The plain radix-2 loop over the plan's tables, one butterfly at a time.
void plain_fft(std::vector<double>& re, std::vector<double>& im, const FftPlan& plan) {
  // Reads the full cos and sin tables with stride n / m instead of the stage tables, so the
  // comparison also covers how build lays those out. Buffers must hold plan.size values, as
  // nothing is checked here.
  const std::size_t n = plan.size;
  for (std::size_t i = 0; i < n; ++i)
    if (i < plan.bitrev[i]) {
      std::swap(re[i], re[plan.bitrev[i]]);
      std::swap(im[i], im[plan.bitrev[i]]);
    }
  for (std::size_t m = 2; m <= n; m *= 2)
    for (std::size_t b = 0; b < n; b += m)
      for (std::size_t i = 0; i < m / 2; ++i) {
        const double wr = plan.cos[i * (n / m)], wi = plan.sin[i * (n / m)];
        const std::size_t hi = b + m / 2 + i, lo = b + i;
        const double tr = wr * re[hi] - wi * im[hi];
        const double ti = wr * im[hi] + wi * re[hi];
        // The upper outputs are written first because they need the old lower values, which the
        // two lines after them replace.
        re[hi] = re[lo] - tr;
        im[hi] = im[lo] - ti;
        re[lo] = tr + re[lo];
        im[lo] = ti + im[lo];
      }
}

TEST(FftPlan, SameBitsAsThePlainLoopAtEverySize) {
  // Sizes 2, 4 and 8 run the stage loop inside fft_in_place; from 16 on it takes the lanes
  // routines. Both routes must give the same bits.
  for (std::size_t n : {2u, 4u, 8u, 16u, 256u, 1024u}) {
    const FftPlan plan = FftPlan::build(n);
    std::vector<float> x = testsig::noise(n, 1.0, static_cast<std::uint32_t>(n));
    std::vector<float> y = testsig::noise(n, 1.0, static_cast<std::uint32_t>(n + 5));
    std::vector<double> re(x.begin(), x.end()), im(y.begin(), y.end());
    // Copied before the transform, which overwrites its input.
    std::vector<double> want_re = re, want_im = im;
    fft_in_place(re, im, plan);
    plain_fft(want_re, want_im, plan);
    for (std::size_t k = 0; k < n; ++k) {
      // Comparing bit patterns also tells 0.0 from -0.0, which == on doubles would accept as
      // equal.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(re[k]), std::bit_cast<std::uint64_t>(want_re[k])) << n << " " << k;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(im[k]), std::bit_cast<std::uint64_t>(want_im[k])) << n << " " << k;
    }
  }
}

// Both lengths differ from the plan's 1024, so the call must return before the bit reversal, which
// would index far past 8 entries.
TEST(FftPlan, WrongSizesLeaveBuffersAlone) {
  std::vector<double> re(8, 1.0), im(16, 0.0);
  fft_in_place(re, im, cached_plan_1024());
  EXPECT_EQ(re, std::vector<double>(8, 1.0));
}

// One row of the table below; values may be longer or shorter than n, which is how the limits are
// tried.
struct MedianCase {
  std::vector<float> values;
  std::size_t n;
  float expected;
  const char* why;
};

TEST(MedianOf, Table) {
  const MedianCase cases[] = {
      {{5, 3, 9, 1, 7, 11, 13, 2, 4, 6, 8, 10, 12}, 13, 7, "13 values: the 7th smallest"},
      {{4, 1, 3, 2}, 4, 3, "4 values a<b<c<d: c, the upper middle"},
      {{42}, 1, 42, "a single value"},
      {{2, 2, 2, 1, 1}, 5, 2, "duplicates"},
      {{9, 8, 7, 6, 5, 1, 2, 3}, 3, 8, "only the first n entries count"},
      {{1, 2}, 0, 0, "n = 0 gives 0"},
      {{1, 2}, 3, 0, "n beyond the buffer gives 0"},
  };
  for (const MedianCase& c : cases) {
    // median_of reorders its buffer, so it gets a copy and the const table stays intact.
    std::vector<float> v = c.values;
    EXPECT_EQ(median_of(v, c.n), c.expected) << c.why;
  }
}

TEST(MedianOf, AgreesWithSortingOnRandomBuffers) {
  for (std::uint32_t seed = 1; seed < 300; ++seed) {
    // Lengths run from 1 to 17, odd and even, so the upper-middle rule is checked against s[n / 2]
    // in both cases.
    const std::size_t n = 1 + seed % 17;
    std::vector<float> v = testsig::noise(n, 1.0, seed);
    for (std::size_t i = 0; i < n; i += 3) v[i] = std::round(v[i] * 4.0f);  // some ties
    std::vector<float> s = v;
    std::sort(s.begin(), s.end());
    // Compared as numbers: rounding can yield both 0.0 and -0.0, which sorting treats as equal and
    // may leave in either order.
    EXPECT_EQ(median_of(v, n), s[n / 2]) << seed;
  }
}

// The network's medians are median_of's, bit for bit: ties, zeros, and
// columns with NaN or negative values (which median_of answers itself).
TEST(MedianNetwork, ColumnsGiveMedianOfsBits) {
  for (std::size_t n : {1u, 2u, 5u, 7u, 11u, 13u, 16u, 27u, 64u, 65u}) {
    const std::size_t count = 21;  // not a whole number of eight-column blocks
    std::vector<std::vector<float>> rows(n);
    for (std::size_t r = 0; r < n; ++r) {
      rows[r] = testsig::noise(count, 1.0, static_cast<std::uint32_t>(1 + 31 * n + r));
      for (std::size_t c = 0; c < count; ++c) {
        rows[r][c] = std::fabs(rows[r][c]);
        if (c % 3 == 0) rows[r][c] = std::round(rows[r][c] * 3.0f);  // ties and zeros
      }
    }
    rows[0][5] = std::numeric_limits<float>::quiet_NaN();
    rows[n - 1][9] = -0.0f;
    rows[n / 2][17] = -0.25f;
    rows[0][20] = std::numeric_limits<float>::infinity();
    std::vector<const float*> at(n);
    for (std::size_t r = 0; r < n; ++r) at[r] = rows[r].data();
    std::vector<float> got(count, 1.0f);
    MedianNetwork(n).medians(at, count, got.data());
    for (std::size_t c = 0; c < count; ++c) {
      // Rebuilt for each column, because median_of reorders what it is given and rows must stay as
      // medians saw them.
      std::vector<float> column(n);
      for (std::size_t r = 0; r < n; ++r) column[r] = rows[r][c];
      const float want = median_of(column, n);
      // A NaN never equals itself, so a column whose answer is NaN can only be compared by its
      // bits.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got[c]), std::bit_cast<std::uint32_t>(want)) << n << " values, column " << c;
    }
  }
}

// A ring over simple groups: every bin 1 ... 100 its own group.
struct Ring {
  // The StftRing keeps a pointer to groups and a span over channels, so a Ring has to stay in
  // place while in use. Being declared last, ring is also destroyed first.
  BinGroups groups;
  std::vector<std::vector<float>> channels;
  std::unique_ptr<compute_hpss::StftRing> ring;

  Ring(std::vector<std::vector<float>> ch, std::size_t frames, std::size_t slots) : channels(std::move(ch)) {
    // Group g is exactly bin g + 1, so a band index in the tests below converts directly to a
    // frequency bin.
    for (std::size_t b = 1; b <= 100; ++b) {
      groups.starts.push_back(b);
      groups.ends.push_back(b + 1);
      // 23.4375 Hz is the bin spacing of 1024 points at 24000 Hz, the rate the sine signals use.
      groups.centres.push_back(static_cast<float>(b * 23.4375));
    }
    compute_hpss::StftRing::Setup setup;
    setup.plan = &cached_plan_1024();
    // Names the member, not the constructor's parameter ch, whose contents have been moved away
    // and which ends with the constructor.
    setup.channels = channels;
    setup.frames = frames;
    setup.hop = 128;
    setup.groups = &groups;
    setup.slots = slots;
    // The centre range covers bins 11 to 60 and the flatness range bins 51 to 100, about 1195 to
    // 2344 Hz.
    setup.centre_begin = 10;
    setup.centre_end = 60;
    setup.flatness_begin = 50;
    setup.flatness_end = 100;
    ring = std::make_unique<compute_hpss::StftRing>(setup);
  }
  // Returns a copy, so a row can be compared after further frames have been computed.
  std::vector<float> row(std::size_t slot) const {
    auto r = ring->band_row(slot);
    return {r.begin(), r.end()};
  }
};

TEST(StftRing, ConstantSignalHasNoBandEnergy) {
  // Bin 0 enters no group. The Hann window itself leaks a constant into bin
  // 1 (its transform is n/2 at bin 0 and -n/4 at bins +-1); nothing beyond.
  Ring r({std::vector<float>(4096, 0.5f)}, 32, 3);
  // Frame 10 reads samples 768 to 1791, well inside the signal; a frame at the edge would include
  // zeros and no longer be constant.
  r.ring->compute_frame(10, 0);
  const std::vector<float> row = r.row(0);
  const double scale = 2.0 / (1024.0 * cached_plan_1024().window_power);
  // A level of 0.5 leaves 0.5 * 1024 / 4 = 128 in bin 1. Its power 16384 times 2 / (1024 * 384) is
  // 0.0833, and the root is about 0.289.
  EXPECT_NEAR(row[0], std::sqrt(0.5 * 256.0 * 0.5 * 256.0 * scale), 1e-6) << "bin 1: window leakage";
  for (std::size_t g = 1; g < row.size(); ++g) EXPECT_LT(row[g], 1e-9f) << g;
}

TEST(StftRing, EdgeFramesRepeat) {
  const std::size_t len = 4000;
  // Rounds up: 4000 samples at hop 128 give 32 frames, so the last is frame 31.
  const std::size_t frames = (len + 127) / 128;
  Ring r({testsig::noise(len, 0.5, 3), testsig::noise(len, 0.5, 4)}, frames, 4);
  r.ring->compute_frame(-3, 0);
  r.ring->compute_frame(0, 1);
  EXPECT_EQ(r.row(0), r.row(1)) << "frame -3 reads the samples of frame 0";
  // Only frame 0 has contributed here, as frame -3 is not a frame of the song.
  const double c_after_real = r.ring->centre_total();
  EXPECT_GT(c_after_real, 0.0);
  r.ring->compute_frame(static_cast<std::int64_t>(frames) + 2, 2);
  EXPECT_EQ(r.ring->centre_total(), c_after_real) << "frames beyond the last do not add to the totals";
  // Must follow the check above: frame 31 belongs to the song and raises the total, while frame 34
  // only repeats its samples.
  r.ring->compute_frame(static_cast<std::int64_t>(frames) - 1, 3);
  EXPECT_EQ(r.row(2), r.row(3)) << "frame F + 2 reads the samples of frame F - 1";
  EXPECT_GT(r.ring->centre_total(), c_after_real);
}

TEST(StftRing, IdenticalChannelsHaveNoSideAndTheirOwnPower) {
  const std::vector<float> x = testsig::noise(4096, 0.5, 11);
  Ring mono({x}, 32, 1);
  Ring stereo({x, x}, 32, 1);
  mono.ring->compute_frame(12, 0);
  stereo.ring->compute_frame(12, 0);
  for (std::size_t g = 0; g < 100; ++g) {
    EXPECT_NEAR(stereo.ring->band(0, g), mono.ring->band(0, g), 1e-5 * mono.ring->band(0, g) + 1e-9) << g;
  }
  // Zero up to the rounding of one complex transform of two real channels.
  for (std::size_t k = 0; k < stereo.ring->centre_count(); ++k) {
    EXPECT_LT(stereo.ring->side(0, k), 1e-12f * stereo.ring->centre(0, k)) << k;
  }
  // The totals add powers while the rows hold magnitudes, so the bound is the square of the 1e-12
  // used above.
  EXPECT_LT(stereo.ring->side_total(), 1e-24 * stereo.ring->centre_total());
}

TEST(StftRing, TwoChannelPowerIsTheMeanOfTheirPowers) {
  const std::vector<float> x = testsig::noise(4096, 0.5, 21);
  const std::vector<float> y = testsig::sine(4096, 700.0, 0.4, 24000.0);
  Ring a({x}, 32, 1), b({y}, 32, 1), both({x, y}, 32, 1);
  a.ring->compute_frame(9, 0);
  b.ring->compute_frame(9, 0);
  both.ring->compute_frame(9, 0);
  for (std::size_t g = 0; g < 100; ++g) {
    const double pa = a.ring->band(0, g), pb = b.ring->band(0, g);
    // Bands are square roots of power, so they are squared before averaging; averaging the
    // magnitudes would give a different number.
    const double mean = std::sqrt((pa * pa + pb * pb) * 0.5);
    EXPECT_NEAR(both.ring->band(0, g), mean, 1e-4 * mean + 1e-7) << g;
  }
}

TEST(StftRing, ThreeChannelsAverageThePowers) {
  const std::vector<float> x = testsig::noise(4096, 0.5, 31);
  // Three equal channels use both routes, the first two in one packed transform and the third
  // alone, and the mean must still be the power of one.
  Ring one({x}, 32, 1), three({x, x, x}, 32, 1);
  one.ring->compute_frame(5, 0);
  three.ring->compute_frame(5, 0);
  for (std::size_t g = 0; g < 100; ++g) {
    EXPECT_NEAR(three.ring->band(0, g), one.ring->band(0, g), 1e-5 * one.ring->band(0, g) + 1e-9) << g;
  }
}

TEST(StftRing, FlatnessOfNoiseExceedsThatOfATone) {
  // 1500 Hz falls exactly on bin 64, inside the flatness range. The window spreads it over bins 63
  // to 65 only, so the other groups are almost empty and pull the geometric mean down.
  Ring n({testsig::noise(8192, 0.5, 5)}, 64, 1), s({testsig::sine(8192, 1500.0, 0.5, 24000.0)}, 64, 1);
  n.ring->compute_frame(20, 0);
  s.ring->compute_frame(20, 0);
  EXPECT_GT(n.ring->flatness(0), 0.3f);
  EXPECT_LT(s.ring->flatness(0), 0.05f);
}

}  // namespace
}  // namespace qvsound::hpss
