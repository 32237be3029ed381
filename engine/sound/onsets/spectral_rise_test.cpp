/*
 * Checks the band spectrogram on generated signals and the onset shape on hand-filled bands. The
 * first group covers the frame grid, empty input, the summing of channel powers, rises at clicks
 * and repeatability. The shape case bypasses the transform: manual() fills flat levels, so each
 * expected amplitude follows from two decibel values. At 24 kHz a frame is 120 samples and the
 * transform spans 1024, which explains the frame offsets used here.
 */
#include "sound/onsets/spectral_rise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sound/hpss/test_signals.h"

namespace qvsound {
namespace {

using Channels = std::vector<std::vector<float>>;

TEST(SpectralRise, FrameGridAtTwentyFourKilohertz) {
  const Spectral s = spectral_rise(Channels{testsig::noise(24001, 0.2, 3)}, 24000.0);
  EXPECT_EQ(s.frame_seconds, 0.005);
  for (const auto& b : s.bands) EXPECT_EQ(b.size(), 201u) << "ceil(24001 / 120)";
  for (const auto& r : s.rise) {
    ASSERT_EQ(r.size(), 201u);
    EXPECT_EQ(r[0], 0.0f) << "the first rise value is 0";
  }
}

TEST(SpectralRise, NoSamplesGiveNoFrames) {
  const Spectral empty = spectral_rise(Channels{{}}, 24000.0);
  for (const auto& b : empty.bands) EXPECT_TRUE(b.empty());
  const Spectral none = spectral_rise(Channels{}, 24000.0);
  for (const auto& r : none.rise) EXPECT_TRUE(r.empty());
}

TEST(SpectralRise, PairsSumTheChannelPowers) {
  // Two identical channels in one complex transform carry twice the power
  // of one channel transformed alone: +3 dB in every band above the floor.
  const std::vector<float> x = testsig::noise(6000, 0.3, 5);
  const Spectral mono = spectral_rise(Channels{x}, 24000.0);
  const Spectral pair = spectral_rise(Channels{x, x}, 24000.0);
  // Bands from 13 up are stored without the clamp, so the difference shows channel power alone.
  for (std::size_t b = 13; b < Spectral::band_count; ++b) {
    for (std::size_t f = 10; f < 40; ++f) {
      EXPECT_NEAR(pair.bands[b][f] - mono.bands[b][f], 10.0 * std::log10(2.0), 1e-3) << b << " " << f;
    }
  }
  const Spectral three = spectral_rise(Channels{x, x, x}, 24000.0);
  EXPECT_NEAR(three.bands[14][20] - mono.bands[14][20], 10.0 * std::log10(3.0), 1e-3) << "a lone third channel adds";
}

TEST(SpectralRise, ClicksRiseAndSilenceDoesNot) {
  const std::size_t len = 24000;
  std::vector<float> x = testsig::noise(len, 1e-4, 1);
  testsig::add(x, testsig::clicks(len, 6000, 6000, 0.8f));
  const Spectral s = spectral_rise(Channels{x}, 24000.0);
  for (std::size_t at = 6000; at < len; at += 6000) {
    const std::size_t f = at / 120;
    for (std::size_t b = 0; b < Spectral::rise_count; ++b) {
      float peak = 0.0f;
      // The transform reaches 512 samples to either side, a little over 4 frames, so a click at
      // frame 50 already shows in frame 46. Twenty frames later it has left both the transform and
      // the four frames that the rise looks back on.
      for (std::size_t i = f - 4; i <= f + 1; ++i) peak = std::max(peak, s.rise[b][i]);
      EXPECT_GT(peak, 10.0f) << "band " << b << " at the click " << at;
      EXPECT_EQ(s.rise[b][f + 20], 0.0f) << "between clicks, band " << b;
    }
  }
}

Spectral manual(std::size_t frames) {
  Spectral s;
  s.frame_seconds = 0.005;
  // Each band gets its own level, so a shape that started at the wrong band would give a different
  // amplitude.
  for (std::size_t b = 0; b < Spectral::band_count; ++b) s.bands[b].assign(frames, static_cast<float>(-100.0 + b));
  return s;
}

TEST(OnsetShape, EdgesAndKinds) {
  Spectral s = manual(40);
  for (std::size_t b = 0; b < Spectral::band_count; ++b) {
    // These are exactly the eight frames the top is read from at 0.1 s; the base comes from frames
    // 12 to 17, still at the old level.
    for (std::size_t f = 20; f < 28; ++f) s.bands[b][f] = -40.0f;
  }
  // A rise from -100 + b dB to -40 dB at frame 20.
  const std::vector<double> kick = onset_shape(s, 0, 0.1);
  const std::vector<double> snare = onset_shape(s, 1, 0.1);
  ASSERT_EQ(kick.size(), 13u);
  ASSERT_EQ(snare.size(), 13u);
  EXPECT_NEAR(kick[0], std::sqrt(1e-4 - std::pow(10.0, -10.0)), 1e-12) << "band 0";
  EXPECT_NEAR(snare[0], std::sqrt(1e-4 - std::pow(10.0, -9.6)), 1e-12) << "snares start at band 4";

  struct Row {
    double time;
    bool nan;
    const char* why;
  } rows[] = {
      {0.0, false, "before 17.5 ms base starts at -120"},
      {0.015, false, "frame 3: base from -120"},
      {0.02, false, "frame 4: base from +inf over frames 0 ... 1"},
      {0.2, false, "frame 40: base frames 32 ... 37 exist"},
      {0.215, true, "at - 3 = 40 lies beyond the last frame: NaN"},
  };
  for (const Row& r : rows) {
    // At 0.2 s the top window is already past the 40 frames and stays at -120, below the base, so
    // the amplitude is 0 and not NaN.
    const std::vector<double> v = onset_shape(s, 0, r.time);
    EXPECT_EQ(std::isnan(v[0]), r.nan) << r.why;
  }
  // Band 0 lies at -100 dB, a power of 1e-10, over the assumed silence of -120 dB, 1e-12.
  EXPECT_DOUBLE_EQ(onset_shape(s, 0, 0.0)[0], std::sqrt(std::pow(10.0, -10.0) - std::pow(10.0, -12.0)));
  EXPECT_DOUBLE_EQ(onset_shape(s, 0, 0.015)[0], std::sqrt(std::pow(10.0, -10.0) - std::pow(10.0, -12.0)));
  EXPECT_EQ(onset_shape(s, 0, 0.02)[0], 0.0) << "top and base both -100 dB";
}

TEST(SpectralRise, Deterministic) {
  const Channels ch = {testsig::noise(12000, 0.3, 8), testsig::sine(12000, 200.0, 0.2, 24000.0)};
  const Spectral a = spectral_rise(ch, 24000.0);
  const Spectral b = spectral_rise(ch, 24000.0);
  for (std::size_t i = 0; i < Spectral::band_count; ++i) {
    // Compares the bytes of the floats, so even a differing sign of zero would fail.
    EXPECT_EQ(std::memcmp(a.bands[i].data(), b.bands[i].data(), a.bands[i].size() * 4), 0);
  }
  for (std::size_t i = 0; i < Spectral::rise_count; ++i) EXPECT_EQ(a.rise[i], b.rise[i]);
}

}  // namespace
}  // namespace qvsound
