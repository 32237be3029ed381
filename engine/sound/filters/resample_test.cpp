/*
 * Checks the linear resampler in its three forms: into a new vector, in place, and block by block.
 * The new vector is tested directly, by length, by exact values and by the frequency of a
 * resampled sine, and then serves as the reference that the other two must match bit for bit.
 * Refused rates, outputs too large to allocate and threads that flush subnormals are covered as
 * well. Inputs come from two small generators, and each test stands alone.
 */
#include "sound/filters/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace qvsound::webaudio {
namespace {

// Neighbouring samples differ, so an output taken from the wrong input shows up in an exact
// comparison.
std::vector<float> ramp(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i) * 0.001f - 0.3f;
  return v;
}

// The length is cut down to whole samples, so a product that rounds to just below a whole number
// gives one sample fewer.
std::vector<float> sine(double hz, double rate, double seconds) {
  std::vector<float> v(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(0.8 * std::sin(2.0 * M_PI * hz * i / rate));
  return v;
}

// Frequency from the upward zero crossings, each placed by linear interpolation.
double crossing_frequency(const std::vector<float>& v, double rate) {
  // Crossing times are zero or more, so -1 can mark that none was found yet.
  double first = -1.0, last = -1.0;
  int count = 0;
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (v[i - 1] < 0.0f && v[i] >= 0.0f) {
      // The crossing is placed between the two samples in proportion to their values: from -0.2 to
      // 0.6 it lies 0.2 / 0.8 = 0.25 of a sample after the first.
      const double t = (i - 1) + v[i - 1] / (double(v[i - 1]) - v[i]);
      if (first < 0.0) first = t;
      else ++count;
      // The first crossing only starts the clock, so count is the number of whole periods between
      // first and last.
      last = t;
    }
  }
  // Fewer than two crossings span no period; returning 0 avoids dividing by a zero time.
  return count > 0 ? count / ((last - first) / rate) : 0.0;
}

TEST(Resample, KnownRates) {
  struct Row {
    double rate;
    std::size_t in;
    std::size_t out;
    const char* why;
  };
  // Lengths are ceil(in x 24000 / rate). For 44101 samples at 44.1 kHz that is ceil(24000.54) =
  // 24001.
  const Row rows[] = {
      {44100.0, 44100, 24000, "one second of CD audio"},
      {44100.0, 44101, 24001, "a partial output sample rounds up"},
      {48000.0, 48000, 24000, "step exactly 2"},
      {22050.0, 22050, 24000, "upsampling"},
      {24000.0, 1000, 1000, "same rate keeps the length"},
      {96000.0, 96000, 24000, "step exactly 4"},
      {96000.0, 5, 2, "ceil(5 / 4)"},
      {8000.0, 3, 9, "three times as many"},
      {44100.0, 0, 0, "nothing in, nothing out"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    const auto out = resample_to_24k(ramp(r.in), r.rate);
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out->size(), r.out);
  }
}

// In place gives the copy's samples bit for bit, the step past the last
// input and the refusals included.
TEST(Resample, InPlaceGivesTheSameSamples) {
  // Rates of 24 kHz and more overwrite the input as they go, the lower ones pass through a new
  // buffer. At 24000.5 Hz the read position barely gains on the write position, the tightest case
  // for overwriting.
  const double rates[] = {44100.0, 48000.0, 96000.0, 192000.0, 24000.0, 24000.5, 22050.0, 8000.0};
  const std::size_t lengths[] = {0, 1, 2, 3, 7, 4097, 100000};
  for (double rate : rates) {
    for (std::size_t n : lengths) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(n) + " samples");
      std::vector<float> in = sine(997.0, rate, static_cast<double>(n) / rate);
      // The sine may come out a sample short after rounding; this brings it to exactly n, filling
      // with 0.25.
      in.resize(n, 0.25f);
      // The reference has to be made first, since the call in place destroys the input.
      const auto copy = resample_to_24k(in, rate);
      ASSERT_TRUE(copy.ok()) << copy.message();
      ASSERT_TRUE(resample_to_24k_in_place(in, rate).ok());
      ASSERT_EQ(in.size(), copy->size());
      // Comparing bits is stricter than comparing values: it also tells -0 from +0.
      for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(in[i]), std::bit_cast<std::uint32_t>((*copy)[i])) << i;
    }
  }
  std::vector<float> kept{1.0f, 2.0f};
  EXPECT_FALSE(resample_to_24k_in_place(kept, 0.0).ok());
  EXPECT_EQ(kept, (std::vector<float>{1.0f, 2.0f})) << "a refused rate leaves the samples";
}

// With a whole step the position has no fraction, and w * 0 + 1 * u is just u. The samples must
// therefore come through unrounded, every second one from 48 kHz and every fourth from 96 kHz.
TEST(Resample, IntegerStepsPickInputSamples) {
  const auto in = ramp(48000);
  const auto out48 = resample_to_24k(in, 48000.0);
  ASSERT_TRUE(out48.ok());
  ASSERT_EQ(out48->size(), 24000u);
  for (std::size_t i = 0; i < out48->size(); ++i) ASSERT_EQ((*out48)[i], in[2 * i]) << i;

  const auto out96 = resample_to_24k(in, 96000.0);
  ASSERT_TRUE(out96.ok());
  ASSERT_EQ(out96->size(), 12000u);
  for (std::size_t i = 0; i < out96->size(); ++i) ASSERT_EQ((*out96)[i], in[4 * i]) << i;

  const auto same = resample_to_24k(in, 24000.0);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(*same, in);
}

TEST(Resample, ThreeSamplesFrom8k) {
  // A large middle sample makes a position just short of 2 visible.
  const std::vector<float> in{0.0f, 1.0e10f, 0.5f};
  const auto got = resample_to_24k(in, 8000.0);
  ASSERT_TRUE(got.ok());
  const auto& out = *got;
  ASSERT_EQ(out.size(), 9u);

  // Positions accumulate 1/3 steps: the 7th is 1.9999999999999998, still
  // between samples 1 and 2; the last two extrapolate along 1 -> 2.
  double pos = 0.0;
  // The steps are added one by one as the resampler does it. Computing 6 * (1.0 / 3.0) instead
  // would round to 2 and miss the case.
  for (int i = 0; i < 6; ++i) pos += 1.0 / 3.0;
  ASSERT_EQ(pos, 1.9999999999999998);
  const double frac = pos - 1.0;
  // 1 - frac is about 2.2e-16, which times 1e10 adds about 2.2e-6 to 0.5. That is enough to be
  // seen in a float, so a position rounded up to sample 2 would be caught.
  EXPECT_EQ(out[6], static_cast<float>(0.5 * frac + (1.0 - frac) * 1.0e10));
  EXPECT_GT(out[6], 0.5f) << "interpolated, not taken as sample 2";

  EXPECT_EQ(out[0], 0.0f);
  // Three steps of 1/3 add up to exactly 1, so this is sample 1 itself.
  EXPECT_EQ(out[3], 1.0e10f);
  const double p7 = pos + 1.0 / 3.0;
  const double p8 = p7 + 1.0 / 3.0;
  // Position 2.33 has no sample after it, so the line from sample 1 to sample 2 is carried on:
  // about a third of the fall of 1e10, then two thirds.
  EXPECT_EQ(out[7], static_cast<float>((p7 - 2.0) * (0.5 - 1.0e10) + 0.5));
  EXPECT_EQ(out[8], static_cast<float>((p8 - 2.0) * (0.5 - 1.0e10) + 0.5));
  EXPECT_LT(out[8], out[7]) << "continues falling past the last sample";
}

// One sample has no last step to continue along, so it is held. At 16 kHz there are ceil(1.5) = 2
// outputs, at 8 kHz 3, and their positions all lie before input 1.
TEST(Resample, SingleSampleRepeats) {
  for (double rate : {8000.0, 16000.0}) {
    const auto out = resample_to_24k(std::vector<float>{0.75f}, rate);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->size(), static_cast<std::size_t>(std::ceil(24000.0 / rate)));
    for (float v : *out) EXPECT_EQ(v, 0.75f);
  }
}

// The highest sine, 4321 Hz, is below half of the lowest rate, 11025 / 2 = 5512.5 Hz, so each
// input can represent its tone.
TEST(Resample, SineKeepsItsFrequency) {
  for (double rate : {44100.0, 48000.0, 22050.0, 96000.0, 11025.0}) {
    for (double hz : {110.0, 1000.0, 4321.0}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz input, " << hz << " Hz sine");
      const auto out = resample_to_24k(sine(hz, rate, 1.0), rate);
      ASSERT_TRUE(out.ok());
      EXPECT_EQ(out->size(), 24000u);
      // Interpolation moves single crossings by a fraction of a sample; over
      // a second that leaves well under 1e-5 of the frequency.
      EXPECT_NEAR(crossing_frequency(*out, 24000.0), hz, hz * 1e-5);
    }
  }
}

TEST(Resample, RefusesUnusableRates) {
  struct Row {
    double rate;
    const char* message;
  };
  const Row rows[] = {
      {0.0, "sample rate (0) is not a positive finite number"},
      {-44100.0, "sample rate (-44100) is not a positive finite number"},
      {std::numeric_limits<double>::quiet_NaN(), "sample rate (nan) is not a positive finite number"},
      {std::numeric_limits<double>::infinity(), "sample rate (inf) is not a positive finite number"},
  };
  for (const Row& r : rows) {
    // The samples are usable, so the rate alone can be the cause of the refusal.
    const auto out = resample_to_24k(ramp(10), r.rate);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind, qv::ErrorKind::invalid);
    EXPECT_EQ(out.message(), r.message);
  }
}

TEST(Resample, RefusesOutputsTooLargeToHold) {
  // 10 samples at 1e-300 Hz would last longer than memory can hold at 24 kHz.
  const auto out = resample_to_24k(ramp(10), 1e-300);
  // The rate itself is valid, being positive and finite; it is the output length, 10 x 24000 /
  // 1e-300 = 2.4e305, that cannot be held. This must come back as an error and not as an
  // exception.
  ASSERT_FALSE(out.ok());
  EXPECT_NE(out.message().find("is too large"), std::string::npos) << out.message();
}

// Blocks of any size, empty ones among them, give resample_to_24k's bits
// (at 24 kHz the input's) in every channel: every rate's step, tails of 0
// to 3 samples past the last whole step, and inputs with a NaN and an
// infinity in them.
TEST(Resample, StreamGivesTheWholeInputsSamples) {
  std::vector<float> odd = ramp(301);
  odd[17] = std::numeric_limits<float>::quiet_NaN();
  odd[40] = std::numeric_limits<float>::infinity();
  // The second channel is the first one backwards, so outputs built from the other channel's
  // remembered samples would differ.
  const auto reversed = [](std::vector<float> v) {
    std::reverse(v.begin(), v.end());
    return v;
  };
  // Lengths 0 to 3 reach the separate endings in finish: no input, a single held sample, and the
  // extrapolation from the last two.
  const std::vector<float> inputs[] = {{}, {0.5f}, {0.5f, -0.25f}, {0.5f, -0.25f, 0.125f}, ramp(1000), odd,
                                       sine(440.0, 44100.0, 0.37)};
  for (const double rate : {44100.0, 48000.0, 22050.0, 8000.0, 96000.0, 24000.0, 32000.0, 11025.0, 88200.0}) {
    for (const std::vector<float>& in : inputs) {
      const std::vector<float> channels[] = {in, reversed(in)};
      // In blocks of one sample, an interpolated output between two inputs needs one from an
      // earlier block, which take must have kept. Blocks of 1024 hand over the short inputs whole.
      for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{1024}}) {
        StreamResampler stream(rate, 2);
        std::vector<std::vector<float>> out(2);
        for (std::size_t at = 0; at < in.size(); at += block) {
          const std::size_t count = std::min(block, in.size() - at);
          const std::span<const float> blocks[] = {std::span<const float>(channels[0]).subspan(at, count),
                                                   std::span<const float>(channels[1]).subspan(at, count)};
          stream.take(blocks, out);
          // An empty block must neither add outputs nor disturb the samples remembered for the
          // next block.
          const std::span<const float> empty[] = {{}, {}};
          stream.take(empty, out);
        }
        // take holds back outputs that still need a later input; finish supplies them, so it comes
        // after the last block. For the empty input it is the only call.
        stream.finish(out);
        // At 24 kHz resample_to_24k cannot be the reference for the input with an infinity: the
        // sample before it would add infinity times 0 and turn into NaN, while the stream copies
        // it.
        for (std::size_t c = 0; c < 2; ++c) {
          // At 24 kHz the analysis reads the samples as they are.
          const auto whole = rate == 24000.0 ? qv::Result<std::vector<float>>(channels[c]) : resample_to_24k(channels[c], rate);
          ASSERT_TRUE(whole.ok());
          EXPECT_EQ(StreamResampler::output_count(in.size(), rate), whole->size());
          ASSERT_EQ(out[c].size(), whole->size()) << rate << " Hz, " << in.size() << " samples in blocks of " << block;
          for (std::size_t i = 0; i < out[c].size(); ++i) {
            // The bits are compared because a NaN output would be unequal to itself as a float.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[c][i]), std::bit_cast<std::uint32_t>((*whole)[i]))
                << rate << " Hz, " << in.size() << " samples in blocks of " << block << ", channel " << c
                << ", output " << i;
          }
        }
      }
    }
  }
}

#if defined(__x86_64__)
TEST(Resample, KeepsSubnormalsOnFlushToZeroThreads) {
  // Hosts may run their threads with FTZ and DAZ set; quiet passages keep
  // their subnormal samples all the same.
  std::vector<float> in(64);
  // The exponents run from -130 to -145, below the smallest normal float, 2^-126, but still above
  // the smallest subnormal, 2^-149, so each value is exact and not zero.
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::ldexp(1.0f, -130 - static_cast<int>(i % 16));
  const unsigned saved = _mm_getcsr();
  _mm_setcsr(saved | 0x8040);  // FTZ | DAZ
  const auto out = resample_to_24k(in, 48000.0);
  // The thread's mode is restored before any check. With DAZ still set, the comparisons below
  // would read subnormals as zero and accept a flushed output, and a failed ASSERT would leave the
  // mode set for later tests.
  _mm_setcsr(saved);
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out->size(), 32u);
  for (std::size_t i = 0; i < out->size(); ++i) EXPECT_EQ((*out)[i], in[2 * i]) << i;
}
#endif

}  // namespace
}  // namespace qvsound::webaudio
