/*
 * Pins the band configuration, the features of filter_file and the text of band_list to exact
 * values. Settings are changed, turned into a Config by from_settings, and the result is read
 * directly, through bands() or through a filtered signal. For the band levels the expected numbers
 * are worked out anew here from webaudio::chain, with the same order of additions and the same
 * roundings to float, because they are compared for equality and not within a tolerance. Input
 * comes from short literals, silence or seeded noise, and the tests share no state.
 */
#include "sound/filters/filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "sound/filters/test_noise.h"

namespace qvsound::detector {
namespace {

using webaudio::FilterKind;
using qvsound::testing::noise;

// Default settings must pass through unchanged; then one setting at a time is pushed out of range
// or made NaN and one Config field is read back.
TEST(Config, FromSettings) {
  const Config d = Config::from_settings(Settings());
  EXPECT_EQ(d.kick_low, 20.0);
  EXPECT_EQ(d.kick_high, 100.0);
  EXPECT_EQ(d.body_low, 100.0);
  EXPECT_EQ(d.body_high, 250.0);
  EXPECT_EQ(d.snare_center, 1250.0);
  EXPECT_EQ(d.snare_q, 3.0);
  EXPECT_EQ(d.kick_sensitivity, 0.55);
  EXPECT_EQ(d.hit_gap_ms, 180.0);
  EXPECT_EQ(d.release_ms, 180.0);
  EXPECT_EQ(d.snare_separation, 0.0);

  // Pointers to members let one loop set any setting and read any field. The two may differ: the
  // last row sets kick_low and reads kick_high.
  struct Row {
    double Settings::*field;
    double value;
    double Config::*out;
    double expected;
    const char* why;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The lower bound of kick_high depends on kick_low: with the default of 20, a kick_high of 15
  // rises to 20 + 10 = 30. This is also why a NaN kick_low reaches kick_high.
  const Row rows[] = {
      {&Settings::kick_low, 5.0, &Config::kick_low, 20.0, "kick low clamped up"},
      {&Settings::kick_low, 900.0, &Config::kick_low, 200.0, "kick low clamped down"},
      {&Settings::kick_high, 1000.0, &Config::kick_high, 400.0, "kick high capped at 400"},
      {&Settings::kick_high, 15.0, &Config::kick_high, 30.0, "kick high at least kick low + 10"},
      {&Settings::snare_center, 100.0, &Config::snare_center, 700.0, "snare centre clamped up"},
      {&Settings::snare_center, 1e6, &Config::snare_center, 2500.0, "snare centre clamped down"},
      {&Settings::release_ms, 10.0, &Config::release_ms, 50.0, "release clamped up"},
      {&Settings::voice_sensitivity, 3.0, &Config::voice_sensitivity, 1.0, "sensitivity clamped down"},
      {&Settings::snare_separation, -2.0, &Config::snare_separation, 0.0, "separation clamped up"},
      {&Settings::kick_sensitivity, nan, &Config::kick_sensitivity, nan, "NaN stays NaN"},
      {&Settings::kick_high, nan, &Config::kick_high, nan, "NaN kick high gives NaN"},
      {&Settings::kick_low, nan, &Config::kick_high, nan, "NaN kick low gives NaN kick high too"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    Settings s;
    s.*r.field = r.value;
    const Config c = Config::from_settings(s);
    // NaN compares unequal to itself, so EXPECT_EQ would fail on the right answer.
    if (std::isnan(r.expected)) {
      EXPECT_TRUE(std::isnan(c.*r.out));
    } else {
      EXPECT_EQ(c.*r.out, r.expected);
    }
  }

  // -0.0 == 0.0 holds, so only the sign bit can tell the two apart.
  Settings negative_zero;
  negative_zero.voice_instrument_rejection = -0.0;
  EXPECT_FALSE(std::signbit(Config::from_settings(negative_zero).voice_instrument_rejection)) << "-0 becomes +0";
}

// Kick range and snare centre are moved off their defaults, which shows that bands 0 and 2 follow
// the settings while bands 3 to 6 keep their fixed ranges.
TEST(Config, Bands) {
  Settings s;
  s.kick_low = 30.0;
  s.kick_high = 120.0;
  s.snare_center = 1800.0;
  const auto bands = Config::from_settings(s).bands();
  struct Row {
    double lo, hi;
  };
  // Entry 2 only keeps the indices in step with the bands: the snare band is a single band-pass,
  // checked on its own, and its zeros are not read.
  const Row ranges[] = {{30, 120}, {100, 250}, {0, 0}, {3000, 6000}, {40, 140}, {60, 180}, {80, 220}};
  for (std::size_t k = 0; k < BAND_COUNT; ++k) {
    SCOPED_TRACE(k);
    if (k == 2) {
      ASSERT_EQ(bands[k].size(), 1u);
      EXPECT_EQ(bands[k][0].kind, FilterKind::Bandpass);
      EXPECT_EQ(bands[k][0].freq, 1800.0);
      EXPECT_EQ(bands[k][0].q, 3.0);
      continue;
    }
    ASSERT_EQ(bands[k].size(), 4u);
    // A range band is two high-pass stages at its lower edge followed by two low-pass stages at
    // its upper edge, so kick range 30 to 120 has the frequencies 30, 30, 120, 120. The stage
    // order is checked too.
    const FilterKind kinds[] = {FilterKind::Highpass, FilterKind::Highpass, FilterKind::Lowpass, FilterKind::Lowpass};
    const double freqs[] = {ranges[k].lo, ranges[k].lo, ranges[k].hi, ranges[k].hi};
    const double qs[] = {0.5411961, 1.306563, 0.5411961, 1.306563};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(bands[k][i].kind, kinds[i]);
      EXPECT_EQ(bands[k][i].freq, freqs[i]);
      EXPECT_EQ(bands[k][i].q, qs[i]);
    }
  }
}

// Each refusal is matched by its whole message, so that an input turned down for the wrong reason
// fails as well.
TEST(FilterFile, RefusesUnusableInput) {
  const Config config = Config::from_settings(Settings());
  const std::vector<std::vector<float>> one{noise(100, 1)};
  struct Row {
    double rate;
    const char* message;
    const char* why;
  };
  // A rate of 0 would also give a hop of 0 samples, yet the message about the rate is expected:
  // the rate must be checked before the hop is worked out.
  const Row rows[] = {
      {49.0, "frame hop (0 samples at 49 Hz) is below 1", "hop 0.49 rounds to 0 and would never advance"},
      {1.0, "frame hop (0 samples at 1 Hz) is below 1", "far below the hop"},
      {0.0, "sample rate (0) is not a positive finite number", "zero rate"},
      {-24000.0, "sample rate (-24000) is not a positive finite number", "negative rate"},
      {std::numeric_limits<double>::quiet_NaN(), "sample rate (nan) is not a positive finite number", "NaN rate"},
      {std::numeric_limits<double>::infinity(), "sample rate (inf) is not a positive finite number", "infinite rate"},
      {1e300, "sample rate (1e+300 Hz) is too high to cut into pieces", "piece length overflows"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    const auto out = filter_file(one, config, r.rate);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind, qv::ErrorKind::invalid);
    EXPECT_EQ(out.message(), r.message);
  }

  const auto none = filter_file({}, config, 24000.0);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.message(), "no channels to filter (0 channels)");

  // Rate and first channel are usable here, which leaves the lengths as the only ground for
  // refusal.
  const std::vector<std::vector<float>> uneven{noise(100, 1), noise(90, 2)};
  const auto mismatch = filter_file(uneven, config, 24000.0);
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(mismatch.message(), "channel lengths differ (channel 0 holds 100 samples, channel 1 holds 90)");

  // 50 Hz is the lowest rate with a hop: 0.5 rounds up to 1 sample.
  const auto lowest = filter_file(one, config, 50.0);
  ASSERT_TRUE(lowest.ok()) << lowest.message();
  // With a hop of one sample, 100 samples make 100 frames.
  EXPECT_EQ(lowest->rms.size(), 100u);
}

// Two channels of three samples, small enough to follow by hand: the squares add up to 1.890625,
// and over 6 samples the rms is about 0.561.
TEST(FilterFile, FramesLevelsAndPeak) {
  const Config config = Config::from_settings(Settings());
  const std::vector<float> left{0.5f, -0.25f, 0.125f};
  const std::vector<float> right{-1.0f, 0.0f, 0.75f};
  const std::vector<std::vector<float>> channels{left, right};
  const auto got = filter_file(channels, config, 24000.0);
  ASSERT_TRUE(got.ok());
  const Features& f = *got;

  // Shorter than one hop: one frame, divided by the true sample count.
  ASSERT_EQ(f.rms.size(), 1u);
  // The frame length remains the full hop of 10 ms although the frame holds 3 of its 240 samples;
  // the duration counts the samples really there.
  EXPECT_EQ(f.frame_seconds, 0.01);
  EXPECT_EQ(f.duration_seconds, 3.0 / 24000.0);
  double s = 0.0;
  for (float x : left) s = s + double(x) * x;
  for (float x : right) s = s + double(x) * x;
  EXPECT_EQ(f.rms[0], static_cast<float>(std::sqrt(s / 6.0)));
  // The largest magnitude is the -1.0 of the right channel, so the sign must be dropped and both
  // channels looked at.
  EXPECT_EQ(f.peak[0], 1.0f);

  // Frame 0 of a band is sqrt(v / L): the window starts full of zeros.
  const auto chains = config.bands();
  // Length of each band's smoothing window in frames, in the order of Config::bands.
  const std::size_t lengths[] = {5, 3, 2, 2, 5, 5, 5};
  for (std::size_t k = 0; k < BAND_COUNT; ++k) {
    SCOPED_TRACE(k);
    double t = 0.0;
    for (const auto& ch : channels) {
      for (float y : webaudio::chain(chains[k], ch)) t = t + double(y) * y;
    }
    // The mean square is rounded to float before it enters the window. Without this cast the low
    // bits could differ and the exact comparison would fail.
    const double v = static_cast<float>(t / 6.0);
    ASSERT_EQ(f.bands[k].size(), 1u);
    EXPECT_EQ(f.bands[k][0], static_cast<float>(std::sqrt(v / static_cast<double>(lengths[k]))));
  }
}

// Silence must give levels of exactly zero, and a NaN sample must show in the frames it touches
// without reaching back into earlier ones.
TEST(FilterFile, SilenceAndNaN) {
  const Config config = Config::from_settings(Settings());
  const auto silent = filter_file(std::vector<std::vector<float>>{std::vector<float>(2400, 0.0f)}, config, 24000.0);
  ASSERT_TRUE(silent.ok());
  ASSERT_EQ(silent->rms.size(), 10u);
  for (std::size_t k = 0; k < BAND_COUNT; ++k) {
    for (float v : silent->bands[k]) EXPECT_EQ(v, 0.0f);
  }

  std::vector<float> broken = noise(960, 5);
  // At 240 samples per frame, sample 250 lies in frame 1 (240 to 479) of four.
  broken[250] = std::numeric_limits<float>::quiet_NaN();
  const auto nan = filter_file(std::vector<std::vector<float>>{broken}, config, 24000.0);
  ASSERT_TRUE(nan.ok());
  EXPECT_FALSE(std::isnan(nan->peak[0]));
  EXPECT_TRUE(std::isnan(nan->peak[1])) << "a NaN sample makes its frame's peak NaN";
  EXPECT_TRUE(std::isnan(nan->rms[1]));
  // The peak starts afresh in each frame, so frame 2 is a number again, unlike the band level
  // below, which carries its past along.
  EXPECT_FALSE(std::isnan(nan->peak[2]));
  EXPECT_FALSE(std::isnan(nan->bands[0][0]));
  EXPECT_TRUE(std::isnan(nan->bands[0][3])) << "the NaN stays in the moving sum";
}

TEST(FilterFile, PiecesRestartWithHalfSecondRunIn) {
  // 8.3 s of noise at 24 kHz: a first piece of 800 frames, then one of 30
  // frames whose filters start from zero at 7.5 s.
  const std::size_t n = 199200;
  const std::vector<float> samples = noise(n, 31337);
  Settings settings;
  settings.snare_center = 900.0;
  const Config config = Config::from_settings(settings);
  const auto got = filter_file(std::vector<std::vector<float>>{samples}, config, 24000.0);
  ASSERT_TRUE(got.ok());
  const Features& f = *got;
  // 199200 samples / 240 per frame = 830 frames, without a partial one at the end.
  ASSERT_EQ(f.rms.size(), 830u);
  EXPECT_EQ(f.duration_seconds, 8.3);

  // Reference: the two pieces filtered whole, mean squares per frame, then
  // the running sum over each band's window.
  const auto chains = config.bands();
  const std::size_t lengths[] = {5, 3, 2, 2, 5, 5, 5};
  // These three bands cover both kinds of chain, four stages and the single band-pass, and windows
  // of 5 and of 2 frames.
  for (std::size_t k : {0u, 2u, 3u}) {
    SCOPED_TRACE(k);
    // The first piece is 8 s x 24000 = 192000 samples. The second starts 12000 samples before that
    // point, at 180000, and its filters know nothing of what came earlier.
    const auto first = webaudio::chain(chains[k], std::vector<float>(samples.begin(), samples.begin() + 192000));
    const auto second = webaudio::chain(chains[k], std::vector<float>(samples.begin() + 180000, samples.end()));
    // Window and sum live outside the frame loop and are not reset at frame 800: the filters
    // restart with the second piece, the smoothing runs on.
    std::vector<double> window(lengths[k], 0.0);
    double sum = 0.0;
    for (std::size_t frame = 0; frame < 830; ++frame) {
      const bool late = frame >= 800;
      const auto& piece = late ? second : first;
      // Frame 800 starts at sample 192000, which is index 12000 of the second piece; the 12000
      // outputs before it are the run-in and are not measured.
      const std::size_t offset = late ? 180000 : 0;
      double t = 0.0;
      for (std::size_t p = frame * 240; p < frame * 240 + 240; ++p) {
        const double y = piece[p - offset];
        t = t + y * y;
      }
      const double v = static_cast<float>(t / 240.0);
      // The window is a ring: with a length of 5, frame 5 takes the slot of frame 0, whose value
      // leaves the sum as the new one enters.
      double& slot = window[frame % lengths[k]];
      // The difference is formed first and then added to the sum. Another grouping would round
      // differently and break the equality over 830 frames.
      sum = (v - slot) + sum;
      slot = v;
      const float expected = static_cast<float>(std::sqrt(sum / static_cast<double>(lengths[k])));
      ASSERT_EQ(f.bands[k][frame], expected) << "frame " << frame;
    }
  }
}

// Only the low four bits count, so 0xF0 gives an empty text and 0xFF the same as 15. The mask 11
// is 8 + 2 + 1, hence the digits 0, 1 and 3.
TEST(BandList, Digits) {
  struct Row {
    std::uint8_t mask;
    const char* text;
  };
  const Row rows[] = {{0, ""}, {1, "0"}, {11, "013"}, {15, "0123"}, {8, "3"}, {0xF0, ""}, {0xFF, "0123"}};
  // The cast makes a failure print the mask as a number; a uint8_t would be streamed as a
  // character.
  for (const Row& r : rows) EXPECT_EQ(band_list(r.mask), r.text) << int(r.mask);
}

}  // namespace
}  // namespace qvsound::detector
