/*
 * Checks the feature chain from its parts up to whole songs. Resampling and the pitch search are
 * tested directly on small inputs whose answers can be worked out by hand. Synthetic vowels,
 * noise, silence and generated speech then go through a separation and the full extraction, where
 * the tests ask for ranges instead of exact values. The last tests demand identical output from
 * repeated runs and from spectra prepared on either stereo guess.
 */
#include "sound/voicefx/voice_features.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "sound/hpss/test_signals.h"

namespace qvsound::voice {
namespace {

using Channels = std::vector<std::vector<float>>;

// Features over a separation made with a fixed thread count, so that the
// automatic mode does not depend on the machine.
qv::Result<VoiceFeatures> features_of(const Channels& ch, double rate = 24000.0) {
  auto h = hpss::compute_hpss(ch, hpss::HpssOptions{}, rate, 8u);
  if (!h.ok()) return h.error();
  return extract_voice_features(ch, &h.value(), rate);
}

// The expected lengths are ceil(samples * 8000 / rate), with rows for an exact ratio, a rounded-up
// one and empty input.
TEST(Downsample, Lengths) {
  struct Row {
    std::size_t samples;
    double rate;
    std::size_t expected;
    const char* why;
  } rows[] = {
      {24000, 24000.0, 8000, "one second"},
      {48000, 48000.0, 8000, "one second at 48 kHz"},
      {1, 24000.0, 1, "one sample gives one"},
      {3, 24000.0, 1, "ceil(3 / 3)"},
      {4, 24000.0, 2, "ceil(4 / 3)"},
      {0, 24000.0, 0, "no samples"},
      {441, 44100.0, 80, "ceil(80.0)"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(downsample(std::vector<float>(r.samples, 0.1f), r.rate).size(), r.expected) << r.why;
  }
}

TEST(Downsample, PassesTheVoiceBandAndStopsAboveIt) {
  const auto amplitude = [](double hz) {
    const std::vector<float> y = downsample(testsig::sine(48000, hz, 1.0, 24000.0), 24000.0);
    float peak = 0.0f;
    // Skips the first 4000 outputs, half a second, so the filter's start-up does not count towards
    // the peak.
    for (std::size_t i = 4000; i < y.size(); ++i) peak = std::max(peak, std::fabs(y[i]));
    return peak;
  };
  EXPECT_NEAR(amplitude(300.0), 1.0f, 0.01f);
  EXPECT_NEAR(amplitude(1500.0), 1.0f, 0.05f);
  // At 8 kHz a remainder of 6000 Hz would fold to 2000 Hz, in the middle of the voice band, so the
  // filter has to remove it before samples are dropped.
  EXPECT_LT(amplitude(6000.0), 0.05f) << "well above 3.4 kHz";
  const std::vector<float> dc = downsample(std::vector<float>(2400, 1.0f), 24000.0);
  EXPECT_NEAR(dc.back(), 1.0f, 1e-6f) << "unity gain at DC";
}

// The filter feeds its output back into its state, so a single NaN let through would spoil every
// later output and not just its own.
TEST(Downsample, NonFiniteSamplesCountAsZero) {
  std::vector<float> x(300, 0.0f);
  x[10] = std::numeric_limits<float>::quiet_NaN();
  x[20] = std::numeric_limits<float>::infinity();
  x[30] = -std::numeric_limits<float>::infinity();
  for (float v : downsample(x, 24000.0)) EXPECT_EQ(v, 0.0f);
}

// A 512-bin spectrum with harmonics of f0 = 250 Hz (bins 32 h) up to 3250 Hz.
std::vector<double> harmonic_spectrum(std::size_t count, double f0_bin) {
  // Each harmonic carries 1 + 0.1 + 0.1 = 1.2 over three bins, exactly the bins pitch_features
  // adds up. With 13 harmonics from bin 32 the last sits at bin 416 and the total is 15.6.
  std::vector<double> p(512, 0.0);
  for (std::size_t h = 1; h <= count; ++h) {
    const std::size_t b = static_cast<std::size_t>(f0_bin * h);
    p[b] = 1.0;
    p[b - 1] = 0.1;
    p[b + 1] = 0.1;
  }
  return p;
}

// Sums the same bins, 12 to 486, that voice_spectra counts in a frame's total.
double band_total(const std::vector<double>& p) {
  double v = 0.0;
  for (std::size_t k = 12; k <= 486; ++k) v += p[k];
  return v;
}

TEST(PitchFeatures, FindsTheFundamental) {
  const std::vector<double> p = harmonic_spectrum(13, 32.0);
  PitchScratch scratch;
  const Pitch pitch = pitch_features(p, band_total(p), scratch);
  EXPECT_EQ(pitch.pitch_hz, 250.0) << "symmetric peaks: no offset";
  EXPECT_NEAR(pitch.harmonicity, 1.0, 1e-12);
  // 3400 / 250 is 13.6, so 13 harmonics are visited, and each holds 1 / 13 of the total, well over
  // the 0.012 needed to count as strong.
  EXPECT_EQ(pitch.harmonic_count, 13.0);
}

TEST(PitchFeatures, AnEqualLaterScoreDoesNotReplace) {
  // 250 Hz (divisor 1) and 125 Hz (divisor 2) both reach the clamped score
  // 1; the first stays.
  const std::vector<double> p = harmonic_spectrum(13, 32.0);
  PitchScratch scratch;
  // Halving the total doubles the harmonic share to 2, which pushes both candidates past 1 before
  // the clamp and makes the tie exact.
  const Pitch pitch = pitch_features(p, band_total(p) * 0.5, scratch);
  EXPECT_EQ(pitch.pitch_hz, 250.0);
  EXPECT_EQ(pitch.harmonicity, 1.0);
  // The scratch is cleared at the start of a call, not at its end, so the keys tried can still be
  // read here.
  const std::vector<double> tried = scratch.tried;
  EXPECT_NE(std::find(tried.begin(), tried.end(), 125.0), tried.end()) << "125 Hz was tried";
}

TEST(PitchFeatures, SameRoundedCandidateScoredOnce) {
  // Peaks at bins 26 and 52: 203.125 Hz and 406.25 / 2 Hz share the key 203.
  std::vector<double> p(512, 0.0);
  for (std::size_t b : {26u, 52u}) {
    p[b] = 1.0;
    p[b - 1] = 0.1;
    p[b + 1] = 0.1;
  }
  PitchScratch scratch;
  pitch_features(p, band_total(p), scratch);
  // Bin 26 is met first and records 203, so half of bin 52 is skipped. A quarter of bin 52 meets
  // half of bin 26 in the same way, at key 102.
  EXPECT_EQ(std::count(scratch.tried.begin(), scratch.tried.end(), 203.0), 1);
  std::vector<double> keys = scratch.tried;
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end()) << "no key twice";
}

// A peak must rise strictly above its left neighbour, which no bin of a flat spectrum does, so the
// default Pitch comes back.
TEST(PitchFeatures, NoPeaksNoPitch) {
  const std::vector<double> flat(512, 1.0);
  PitchScratch scratch;
  const Pitch pitch = pitch_features(flat, band_total(flat), scratch);
  EXPECT_EQ(pitch.pitch_hz, 0.0);
  EXPECT_EQ(pitch.harmonicity, 0.0);
}

TEST(VoiceFeatures, SilentSong) {
  const Channels ch = {testsig::silence(24000), testsig::silence(24000)};
  auto r = features_of(ch);
  ASSERT_TRUE(r.ok()) << r.message();
  const VoiceFeatures& f = *r;
  EXPECT_EQ(f.frame_rms.size(), 50u) << "ceil(8000 / 160)";
  EXPECT_EQ(f.step, 0.02);
  EXPECT_EQ(f.duration, 1.0);
  for (std::size_t t = 0; t < f.frame_rms.size(); ++t) {
    // Exact zeros are expected: the band total is 0, so the pitch search is not entered and
    // harmonicity brings the product to 0.
    EXPECT_EQ(f.frame_rms[t], 0.0f);
    EXPECT_EQ(f.pitch_hz[t], 0.0f);
    EXPECT_EQ(f.probability[t], 0.0f);
    EXPECT_EQ(f.modulation[t], 0.0f) << "centre at or below 1e-5";
  }
}

TEST(VoiceFeatures, AllSeriesHaveTheFrameCount) {
  const Channels ch = {testsig::noise(2000, 0.1, 1)};
  // The null separation takes the branch that computes one. 2000 samples become 667 at 8 kHz, and
  // the fifth frame covers the partial last hop.
  auto r = extract_voice_features(ch, nullptr, 24000.0);  // computes its own separation
  ASSERT_TRUE(r.ok());
  for (const auto* v : {&r->frame_rms, &r->centre, &r->centre_ratio, &r->centre_weight, &r->modulation, &r->pitch_hz,
                        &r->harmonicity, &r->harmonic_count, &r->voice_band_share, &r->motion, &r->timbre_change,
                        &r->probability}) {
    EXPECT_EQ(v->size(), 5u) << "ceil(667 / 160)";
  }
  // No channels is reported as an error, before a separation is attempted.
  EXPECT_FALSE(extract_voice_features(Channels{}, nullptr, 24000.0).ok());
}

// A sung vowel: harmonics of a gliding pitch shaped by three formants, with
// syllables (loud 0.4 s, silent 0.2 s).
std::vector<float> vowel(double seconds, double rate) {
  const std::size_t n = static_cast<std::size_t>(seconds * rate);
  std::vector<float> x(n, 0.0f);
  double phase = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = i / rate;
    // The glide and the vibrato together keep f0 between 129 and 191 Hz, inside the 120 to 200 Hz
    // that RiseOnASyntheticVowel accepts.
    const double f0 = 160.0 + 25.0 * std::sin(2 * M_PI * 0.7 * t) + 6.0 * std::sin(2 * M_PI * 5.5 * t);
    // Adds up the phase step by step, so the wave stays continuous while f0 changes.
    phase += 2 * M_PI * f0 / rate;
    double s = 0.0;
    for (int h = 1; h * f0 < 3800.0; ++h) {
      const double f = h * f0;
      // Moves the two lower formants in opposite directions by about 15 percent, which gives
      // timbre_change something to measure.
      const double shift = 1.0 + 0.15 * std::sin(2 * M_PI * 1.3 * t);
      const double g = std::exp(-std::pow((f - 700.0 * shift) / 180.0, 2)) +
                       0.7 * std::exp(-std::pow((f - 1200.0 / shift) / 220.0, 2)) +
                       0.4 * std::exp(-std::pow((f - 2500.0) / 300.0, 2)) + 0.02;
      s += g * std::sin(h * phase);
    }
    const double cycle = std::fmod(t, 0.6);
    // Half a sine over 0.4 s, so each syllable starts and ends at zero without a click.
    const double env = cycle < 0.4 ? std::sin(M_PI * cycle / 0.4) : 0.0;
    x[i] = static_cast<float>(0.2 * env * s);
  }
  return x;
}

struct Spans {
  double voiced = 0.0;
  double silent = 0.0;
};

// Mean probability over the loud middles of syllables and over the gaps.
Spans spans(const VoiceFeatures& f) {
  Spans s;
  double nv = 0, ns = 0;
  for (std::size_t t = 0; t < f.probability.size(); ++t) {
    // Position within the 0.6 s syllable cycle. A transform frame reaches 64 ms to either side, so
    // the chosen ranges keep clear of the edges, where sound and silence mix.
    const double c = std::fmod(t * 0.02, 0.6);
    if (c > 0.1 && c < 0.3) {
      s.voiced += f.probability[t];
      ++nv;
    } else if (c > 0.45 && c < 0.55) {
      s.silent += f.probability[t];
      ++ns;
    }
  }
  // The floor of 1 avoids dividing by zero when a short song has no frame in one of the ranges.
  s.voiced /= std::max(1.0, nv);
  s.silent /= std::max(1.0, ns);
  return s;
}

TEST(VoiceFeatures, RiseOnASyntheticVowel) {
  const std::vector<float> v = vowel(3.0, 24000.0);
  // Two equal channels have no side signal, so the vowel should come through at full strength
  // whether the separation reports stereo or not.
  auto r = features_of(Channels{v, v});
  ASSERT_TRUE(r.ok());
  const VoiceFeatures& f = *r;
  std::size_t pitched = 0, loud = 0;
  for (std::size_t t = 0; t < f.pitch_hz.size(); ++t) {
    const double c = std::fmod(t * 0.02, 0.6);
    if (c > 0.1 && c < 0.3) {
      ++loud;
      if (f.pitch_hz[t] > 120.0 && f.pitch_hz[t] < 200.0 && f.harmonicity[t] > 0.2) ++pitched;
      EXPECT_GT(f.voice_band_share[t], 0.3f) << t;
      EXPECT_NEAR(f.centre_weight[t], 1.0f, 1e-3f) << "identical channels sit in the centre";
    }
  }
  EXPECT_GT(pitched, loud * 7 / 10) << "the glide is tracked in most loud frames";
  const Spans s = spans(f);
  EXPECT_GT(s.voiced, 0.3);
  // Exactly 0 is possible because the factors of the probability are clamped and a single 0
  // decides the product.
  EXPECT_EQ(s.silent, 0.0);
}

TEST(VoiceFeatures, MonoNeverUsesStereo) {
  const std::vector<float> v = vowel(1.2, 24000.0);
  auto r = features_of(Channels{v});
  ASSERT_TRUE(r.ok());
  // Without stereo the weight is set to 1 and not computed, so it can be compared exactly.
  for (float w : r->centre_weight) EXPECT_EQ(w, 1.0f);
}

TEST(VoiceFeatures, NoiseIsNoVoice) {
  auto r = features_of(Channels{testsig::noise(72000, 0.2, 4)});
  ASSERT_TRUE(r.ok());
  double mean = 0;
  for (float p : r->probability) mean += p;
  // Noise can resemble a pitch in single frames, so the mean is limited and not each value.
  EXPECT_LT(mean / r->probability.size(), 0.02);
}

// Reads a 16-bit PCM mono WAV file.
bool read_wav(const std::string& path, std::vector<float>& out, double& rate) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened gives no bytes and fails here as well.
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return false;
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    // Copies the bytes because a chunk may start at an offset that is not aligned for a 32-bit
    // read.
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  std::size_t at = 12;
  std::uint16_t channels = 0, bits = 0;
  while (at + 8 <= bytes.size()) {
    const std::uint32_t size = u32(at + 4);
    const char* id = bytes.data() + at;
    // The bit depth ends at byte 24 of the chunk, counting its 8-byte header, so that much must be
    // present.
    if (std::memcmp(id, "fmt ", 4) == 0 && at + 24 <= bytes.size()) {
      std::memcpy(&channels, bytes.data() + at + 10, 2);
      rate = u32(at + 12);
      std::memcpy(&bits, bytes.data() + at + 22, 2);
    } else if (std::memcmp(id, "data", 4) == 0) {
      // Both fields are 0 until a format chunk has been read, so data that comes first is refused
      // too.
      if (channels != 1 || bits != 16) return false;
      // Limits the samples to the bytes present when the chunk states a larger size than the file
      // holds.
      const std::size_t end = std::min(bytes.size(), at + 8 + static_cast<std::size_t>(size));
      for (std::size_t i = at + 8; i + 2 <= end; i += 2) {
        std::int16_t s;
        std::memcpy(&s, bytes.data() + i, 2);
        out.push_back(static_cast<float>(s) / 32768.0f);
      }
      return true;
    }
    // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
    at += 8 + size + (size & 1);
  }
  return false;
}

TEST(VoiceFeatures, RiseOnRecordedSpeech) {
  const std::string path = testing::TempDir() + "/voicefx_speech.wav";
  const std::string command =
      "espeak-ng -w '" + path + "' 'Hello there, this is a quiet test of the voice features.' >/dev/null 2>&1";
  // The speech comes from an external program, so a machine without it skips the test and does not
  // fail.
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "espeak-ng is not available";
  std::vector<float> speech;
  double rate = 0.0;
  ASSERT_TRUE(read_wav(path, speech, rate));
  std::remove(path.c_str());
  ASSERT_GE(rate, 16000.0);
  // Half a second of silence on both sides.
  std::vector<float> x(static_cast<std::size_t>(rate * 0.5), 0.0f);
  x.insert(x.end(), speech.begin(), speech.end());
  x.resize(x.size() + static_cast<std::size_t>(rate * 0.5), 0.0f);
  auto r = features_of(Channels{x}, rate);
  ASSERT_TRUE(r.ok());
  // Frame 19 is centred at 0.38 s and its window ends near 0.444 s, before speech can start at 0.5
  // s. Motion looks four frames further, but the frame's own harmonicity of 0 still holds the
  // probability at 0.
  const std::size_t lead = 20;  // frames of the leading silence, less the window
  double silent = 0, spoken = 0;
  for (std::size_t t = 0; t < lead; ++t) silent = std::max(silent, static_cast<double>(r->probability[t]));
  std::size_t pitched = 0;
  // Starts at 0.6 s, past the silence. Adding 30 to t instead of subtracting it from the size
  // avoids an unsigned wrap on a short result.
  for (std::size_t t = 30; t + 30 < r->probability.size(); ++t) {
    spoken = std::max(spoken, static_cast<double>(r->probability[t]));
    if (r->pitch_hz[t] > 60.0 && r->harmonicity[t] > 0.5) ++pitched;
  }
  EXPECT_EQ(silent, 0.0);
  EXPECT_GT(spoken, 0.3);
  EXPECT_GT(pitched, 20u);
}

TEST(VoiceFeatures, Deterministic) {
  const std::vector<float> v = vowel(1.5, 24000.0);
  const Channels ch = {v, testsig::sine(v.size(), 220.0, 0.05, 24000.0)};
  auto a = features_of(ch);
  auto b = features_of(ch);
  ASSERT_TRUE(a.ok() && b.ok());
  // Vector equality compares each value exactly, with no tolerance for differences between runs.
  EXPECT_EQ(a->probability, b->probability);
  EXPECT_EQ(a->pitch_hz, b->pitch_hz);
  EXPECT_EQ(a->timbre_change, b->timbre_change);
  EXPECT_EQ(a->centre, b->centre);
}

TEST(VoiceFeatures, SpectraMadeBeforehandOnEitherGuessGiveTheSameFeatures) {
  const std::vector<float> v = vowel(1.5, 24000.0);
  // Different channels, equal channels and a single one. For two channels one of the guesses must
  // differ from the separation's stereo and force the spectra to be made again; for one channel
  // both guesses are stored as false.
  const Channels rows[] = {{v, testsig::sine(v.size(), 220.0, 0.05, 24000.0)}, {v, v}, {v}};
  for (const Channels& ch : rows) {
    auto h = hpss::compute_hpss(ch, hpss::HpssOptions{}, 24000.0, 8u);
    ASSERT_TRUE(h.ok());
    const Channels low = downsampled(ch, 24000.0, 2);
    auto want = extract_voice_features(ch, low, *h, 24000.0, 2);
    ASSERT_TRUE(want.ok());
    for (const bool guess : {false, true}) {
      // Makes the spectra with three workers against two in the reference, so the thread count
      // must not matter either.
      auto got = extract_voice_features(ch, low, voice_spectra(low, guess, 3), *h, 24000.0, 2);
      ASSERT_TRUE(got.ok());
      // Packs the case into one number for the failure text: 121 means stereo found, two channels,
      // guess true.
      const std::size_t why = ch.size() * 10 + (guess ? 1 : 0) + (h->stereo ? 100 : 0);
      for (auto series : {&VoiceFeatures::frame_rms, &VoiceFeatures::pitch_hz, &VoiceFeatures::harmonicity,
                          &VoiceFeatures::voice_band_share, &VoiceFeatures::centre_weight, &VoiceFeatures::timbre_change,
                          &VoiceFeatures::motion, &VoiceFeatures::probability}) {
        const std::vector<float>& a = (*got).*series;
        const std::vector<float>& b = (*want).*series;
        ASSERT_EQ(a.size(), b.size()) << why;
        // Compares bytes, which is stricter than float equality: 0 and -0 would count as
        // different.
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << why;
      }
      EXPECT_EQ(got->duration, want->duration);
    }
  }
}

}  // namespace
}  // namespace qvsound::voice
