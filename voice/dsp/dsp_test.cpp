/*
 * Checks the transforms, the packing and the resampler against worked values and a slower
 * reference. A fixed sum of sinusoids serves as input, so runs are repeatable. The round-trip test
 * chains forward, packing, unpacking and inverse in the order their layouts require, and the
 * resampler is compared with a plain double-precision convolution.
 */
#include "dsp/dsp.h"

#include <cmath>
#include <numeric>

#include <gtest/gtest.h>

namespace qvvoice {
namespace {

// The fastest term turns 1.7 radians a sample, well below pi, so the dropped Nyquist bin costs the
// round trip very little.
std::vector<float> test_signal(std::size_t n) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = static_cast<float>(0.5 * std::sin(0.013 * i) + 0.25 * std::sin(0.31 * i + 1.0) + 0.1 * std::cos(1.7 * i));
  }
  return x;
}

TEST(Stft, PeriodicHannWindow) {
  auto s = Stft::create(4096, 1024);
  ASSERT_TRUE(s.ok());
  const auto& w = s->window();
  // Exact equality holds because the cosine of 0 is exactly 1.
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_FLOAT_EQ(w[2048], 1.0f);
  EXPECT_NEAR(w[1024], 0.5f, 1e-6);
  EXPECT_NEAR(w[3072], 0.5f, 1e-6);
  auto bad = Stft::create(4096, 1000);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "HTDemucs requires hop_length == n_fft / 4");
}

TEST(ReflectPad, MirrorsWithoutRepeatingTheEnds) {
  const float x[] = {0, 1, 2, 3};
  struct Row {
    std::size_t left, right;
    std::vector<float> out;
    const char* why;
  } rows[] = {
      {2, 2, {2, 1, 0, 1, 2, 3, 2, 1}, "short pads mirror about the end samples"},
      {0, 0, {0, 1, 2, 3}, "no padding"},
      {5, 4, {1, 0, 3, 2, 1, 0, 1, 2, 3, 2, 1, 3, 2}, "long pads follow the index formulas"},
  };
  for (const auto& r : rows) EXPECT_EQ(reflect_pad(x, r.left, r.right), r.out) << r.why;
}

TEST(Stft, FrameCountsAndSizes) {
  auto s = Stft::create(4096, 1024);
  ASSERT_TRUE(s.ok());
  struct Row {
    std::size_t len, frames;
  } rows[] = {{343980, 336}, {1000, 1}, {1024, 1}, {1025, 2}, {2, 1}};
  for (const auto& r : rows) {
    auto spec = s->forward(test_signal(r.len));
    ASSERT_TRUE(spec.ok());
    EXPECT_EQ(spec.value().size(), r.frames * 2048) << r.len;
  }
  // 2049 bins a frame here, against 2048 from forward, because inverse expects the Nyquist bin.
  std::vector<Complex> full(336 * 2049);
  auto back = s->inverse(full, 343980);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value().size(), 343980u);
}

TEST(Stft, RoundTripReproducesTheSignal) {
  // 8192 fills exactly 8 hops, while 5000 and 20000 leave the last of their 5 and 20 hops partly
  // empty.
  for (std::size_t len : {std::size_t{5000}, std::size_t{8192}, std::size_t{20000}}) {
    auto s = Stft::create(4096, 1024);
    ASSERT_TRUE(s.ok());
    auto x = test_signal(len);
    auto spec = s->forward(x);
    ASSERT_TRUE(spec.ok());
    const std::size_t frames = spec.value().size() / 2048;
    auto planes = complex_to_cac(spec.value(), 4096);
    ASSERT_EQ(planes.size(), 2 * 2048 * frames);
    auto full = cac_data_to_complex(planes, 2048, frames);
    ASSERT_TRUE(full.ok());
    for (std::size_t t = 0; t < frames; ++t) EXPECT_EQ(full.value()[t * 2049 + 2048], Complex(0, 0));
    auto y = s->inverse(full.value(), len);
    ASSERT_TRUE(y.ok());
    ASSERT_EQ(y.value().size(), len);
    // Frames 0, 1, T + 2 and T + 3 are dropped forward and zero backward, so
    // the first 1536 samples and those from T x 1024 - 1536 on come back
    // attenuated; everything between is exact.
    double worst = 0;
    // The upper bound stays below len, since frames x 1024 exceeds len by less than one hop; for
    // 5000 samples it is 5120 - 1536 = 3584.
    for (std::size_t i = 1536; i < frames * 1024 - 1536; ++i) {
      worst = std::max(worst, std::fabs(double(y.value()[i]) - x[i]));
    }
    EXPECT_NEAR(y.value()[0], 0.5 * x[0], 1e-5) << "half of the window-square sum comes from the zero frames";
    EXPECT_LT(worst, 2e-5) << len;
  }
}

TEST(Stft, EmptySpectrumGivesZeros) {
  auto s = Stft::create(4096, 1024);
  ASSERT_TRUE(s.ok());
  // With no frames the four silent ones still span 3 x 1024 + 4096 = 7168 samples. The signal
  // starts at 3584, which leaves 3584 to return.
  auto y = s->inverse({}, 3584);
  ASSERT_TRUE(y.ok());
  EXPECT_EQ(y.value(), std::vector<float>(3584, 0.0f));
  EXPECT_FALSE(s->inverse({}, 3585).ok()) << "longer than the frames can give";
}

TEST(CacPacking, LayoutAndShortData) {
  // 2 bins, 3 frames: z(t, f) = (10t + f, -(10t + f)).
  std::vector<Complex> spec;
  for (int t = 0; t < 3; ++t)
    for (int f = 0; f < 2; ++f) spec.emplace_back(10.0f * t + f, -(10.0f * t + f));
  auto planes = complex_to_cac(spec, 4);
  // Two planes of 2 x 3, time running fastest: first the real parts of bin 0, then of bin 1, then
  // the imaginary parts. Negative zero compares equal to zero.
  EXPECT_EQ(planes, (std::vector<float>{0, 10, 20, 1, 11, 21, -0.0f, -10, -20, -1, -11, -21}));
  auto back = cac_data_to_complex(planes, 2, 3);
  ASSERT_TRUE(back.ok());
  for (int t = 0; t < 3; ++t) {
    for (int f = 0; f < 2; ++f) EXPECT_EQ(back.value()[t * 3 + f], spec[t * 2 + f]);
    EXPECT_EQ(back.value()[t * 3 + 2], Complex(0, 0));
  }
  // Five values are one short of a single plane of 2 x 3, the least the function accepts.
  auto short_data = cac_data_to_complex(std::span<const float>(planes).first(5), 2, 3);
  ASSERT_FALSE(short_data.ok());
  EXPECT_EQ(short_data.message().substr(0, 9), "mid > len");
  EXPECT_TRUE(complex_to_cac(std::span<const Complex>(spec).first(1), 4).empty()) << "fewer values than bins";
}

// The resampler's sum written directly in f64: every output sample is the
// kernel evaluated at the input samples' offsets.
std::vector<double> direct_resample(const std::vector<float>& x, uint32_t from, uint32_t to) {
  uint32_t g = std::gcd(from, to);
  double o = from / g, n = to / g;
  double cutoff = std::min(o, n) * 0.99;
  double width = std::ceil(o * 6 / cutoff);
  // 1000 samples from 48000 to 44100 Hz give 1000 x 147 / 160 = 918.75, rounded up to 919.
  std::size_t out_len = static_cast<std::size_t>(std::ceil(x.size() * n / o));
  std::vector<double> y(out_len);
  for (std::size_t m = 0; m < out_len; ++m) {
    // Splits an output index into block and phase: with n = 147, output 200 is phase 53 of block
    // 1.
    std::size_t b = m / static_cast<std::size_t>(n), i = m % static_cast<std::size_t>(n);
    // Divides in float on purpose, because the resampler rounds its phase the same way and the two
    // must sample the kernel at the same points.
    double off = -(static_cast<float>(i) / static_cast<float>(n));
    double acc = 0;
    for (std::size_t k = 0; k < 2 * width + o; ++k) {
      long src = static_cast<long>(b * o + k) - static_cast<long>(width);
      // Skipping samples outside the input equals the zero padding of the resampler.
      if (src < 0 || src >= static_cast<long>(x.size())) continue;
      double t = std::clamp(((k - width) / o + off) * cutoff, -6.0, 6.0) * M_PI;
      double w = std::pow(std::cos(t / 12), 2);
      acc += x[src] * (std::fabs(t) < 1e-10 ? 1.0 : std::sin(t) / t) * w * (cutoff / o);
    }
    y[m] = acc;
  }
  return y;
}

TEST(Resample, MatchesDirectConvolution) {
  struct Row {
    uint32_t from, to;
    std::size_t len, out;
  } rows[] = {
      {48000, 44100, 1000, 919}, {22050, 44100, 1000, 2000}, {44100, 48000, 1000, 1089}, {32000, 44100, 700, 965},
  };
  auto x = test_signal(1000);
  for (const auto& r : rows) {
    std::vector<float> in(x.begin(), x.begin() + r.len);
    auto y = resample_channel(in, r.from, r.to);
    ASSERT_EQ(y.size(), r.out) << r.from << " -> " << r.to;
    auto want = direct_resample(in, r.from, r.to);
    // The tolerance leaves room for the resampler's single-precision kernel and sums.
    for (std::size_t m = 0; m < y.size(); ++m) ASSERT_NEAR(y[m], want[m], 2e-5) << r.from << " -> " << r.to << " at " << m;
  }
}

TEST(Resample, SameRateOrEmptyIsACopy) {
  auto x = test_signal(50);
  EXPECT_EQ(resample_channel(x, 44100, 44100), x);
  EXPECT_TRUE(resample_channel({}, 48000, 44100).empty());
}

}  // namespace
}  // namespace qvvoice
