/*
 * Pins the onset evidence functions to values worked out by hand: short synthetic envelopes and
 * hit lists go in, and chosen frames, peaks or kept times are compared. Several cases are tables
 * whose `why` text is printed when a row fails. Envelope frames last 0.01 s throughout, so 100
 * frames make one second. Two local helpers build hits and reduce them to their times; the cases
 * share no mutable state and can run in any order.
 */
#include "sound/onsets/onset_evidence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sound/jsmath/jsmath.h"

namespace qvsound {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(BandEnvelope, EmptyEnvelope) {
  const Band b = band_envelope({}, 0.01, 0.3);
  EXPECT_TRUE(b.rise.empty());
  EXPECT_TRUE(b.floor.empty());
  EXPECT_TRUE(b.strength.empty());
  EXPECT_EQ(b.reference, 1e-4);
}

TEST(BandEnvelope, ConstantEnvelope) {
  const std::vector<float> v(300, 1.0f);
  const Band b = band_envelope(v, 0.01, 0.3);
  EXPECT_EQ(b.reference, 1.0);
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i < 14) {
      EXPECT_EQ(b.floor[i], 0.0f) << "the first G = 14 frames start from 0, frame " << i;
      EXPECT_EQ(b.rise[i], 1.0f) << i;
    } else {
      EXPECT_EQ(b.floor[i], 1.0f) << i;
      EXPECT_EQ(b.rise[i], 0.0f) << i;
    }
    EXPECT_EQ(b.strength[i], b.rise[i]) << "block level 1: strength equals rise";
  }
}

TEST(BandEnvelope, FloorLooksBackFromTwoToFourteenFrames) {
  // A step from 0.1 to 1.0 at frame 100: the floor stays at 0.1 until frame
  // 100 + 14 leaves the low frames behind; frame 101 already rises.
  std::vector<float> v(200, 0.1f);
  for (std::size_t i = 100; i < v.size(); ++i) v[i] = 1.0f;
  const Band b = band_envelope(v, 0.01, 0.3);
  struct Row {
    std::size_t frame;
    float floor;
    const char* why;
  } rows[] = {
      {99, 0.1f, "before the step"},
      {100, 0.1f, "frames 86 ... 98"},
      {101, 0.1f, "frames 87 ... 99"},
      {113, 0.1f, "frames 99 ... 111 still hold frame 99"},
      {114, 1.0f, "frames 100 ... 112"},
  };
  // One low frame among the 13 in the window is enough to hold the floor down, so it acts as a
  // minimum: at frame 113 only frame 99 is still at 0.1.
  for (const Row& r : rows) EXPECT_FLOAT_EQ(b.floor[r.frame], r.floor) << r.why;
  EXPECT_FLOAT_EQ(b.rise[101], 0.9f);
}

TEST(BandEnvelope, StrengthUsesTheBlockLevels) {
  // Two 2-s blocks with 99th percentiles 1 and 4: before the first block's
  // centre the first level holds; between centres the levels interpolate.
  std::vector<float> v(400, 0.0f);
  // Ten pulses make up 5 % of a 200-frame block, so its 99th percentile lands on the pulse height
  // although the other frames are 0.
  for (std::size_t i = 0; i < 200; i += 20) v[i] = 1.0f;
  for (std::size_t i = 200; i < 400; i += 20) v[i] = 4.0f;
  const Band b = band_envelope(v, 0.01, 0.0);
  // The expectations are quotients of the computed rise, so just the level is under test. Frame 20
  // lies at 0.2 s, before the first block's centre at 1 s, and divides by 1.
  EXPECT_FLOAT_EQ(b.strength[20], b.rise[20] / 1.0f);
  // frame 300: x = 1.0, L = 1, u = 1 (last block), level 4
  EXPECT_FLOAT_EQ(b.strength[300], b.rise[300] / 4.0f);
  // frame 200: x = 0.5, halfway between the levels
  EXPECT_FLOAT_EQ(b.strength[200], static_cast<float>(b.rise[200] / 2.5));
}

TEST(AttackProfile, PeakSearchAndTies) {
  std::vector<float> v(40, 0.0f);
  // The search from frame 14 reaches back to frame 7 and so meets both 1.0 values; from frame 12
  // the value at frame 10 is no larger, so the peak stays put.
  v[10] = 1.0f;
  v[12] = 1.0f;  // equal to index 12's value, earlier frame
  v[14] = 0.5f;
  struct Row {
    std::uint64_t index;
    std::uint64_t peak;
    const char* why;
  } rows[] = {
      {12, 12, "the given index wins ties with an earlier equal frame"},
      {14, 10, "the earliest of equal maxima that beat the index"},
      {30, 30, "nothing within 7 frames beats it"},
  };
  for (const Row& r : rows) EXPECT_EQ(attack_profile(v, r.index, 0.01).peak, r.peak) << r.why;
}

TEST(AttackProfile, HeightWidthAndTail) {
  std::vector<float> v(60, 0.0f);
  v[30] = 1.0f;
  v[31] = 0.5f;
  v[34] = 0.5f;  // 4 frames after the peak: inside the tail (3 ... 7)
  const AttackProfile a = attack_profile(v, 30, 0.01);
  EXPECT_EQ(a.peak, 30u);
  EXPECT_DOUBLE_EQ(a.height, 1.0) << "local median 0";
  // width: (1 + 0.25 + 0.25) / 1 frames of 10 ms
  EXPECT_DOUBLE_EQ(a.width_ms, (0.01 * 1.5) * 1000.0);
  // tail: frames 33 ... 37, one of them 0.25
  EXPECT_DOUBLE_EQ(a.tail, std::sqrt(0.25 / 5.0));
  const AttackProfile out_of_range = attack_profile(v, 60, 0.01);
  EXPECT_EQ(out_of_range.peak, 0u);
}

TEST(MedianMad, Table) {
  struct Row {
    std::vector<float> v;
    double median, mad;
    const char* why;
  } rows[] = {
      {{3, 1, 2, 10}, 3, 2, "upper middle; deviations 0, 1, 2, 7"},
      {{}, 0, 0, "empty"},
      {{5}, 5, 0, "one value"},
      {{-1, 1, 0}, 0, 1, "odd count"},
  };
  for (const Row& r : rows) {
    const MedianMad m = median_mad(r.v);
    EXPECT_EQ(m.median, r.median) << r.why;
    EXPECT_EQ(m.mad, r.mad) << r.why;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Sorted as 1, 2, NaN, the middle entry is 2. A plain < comparison gives no usable order once a
  // NaN is present.
  const MedianMad m = median_mad(std::vector<float>{nan, 1, 2});
  EXPECT_EQ(m.median, 2.0) << "+NaN sorts last in the total order";
}

TEST(Cosine, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    std::vector<double> a, b;
    double expected;
    const char* why;
  } rows[] = {
      {{}, {}, 0.0, "two empty slices"},
      {{1, 0}, {0, 1}, 0.0, "orthogonal"},
      {{3, 4}, {3, 4}, 25.0 / (25.0 + 1e-10), "identical"},
      {{1, 2}, {1}, kNaN, "an index beyond b reads NaN"},
      {{kNaN, 1}, {1, 1}, kNaN, "NaN in a"},
      {{kNaN, inf}, {1, 1}, kNaN, "NaN times 1 in the dot still gives NaN"},
  };
  // The identical row also pins the 1e-10 in the denominator: it moves the result by 4e-12, far
  // more than the few units in the last place that EXPECT_DOUBLE_EQ allows.
  for (const Row& r : rows) {
    const double c = cosine(r.a, r.b);
    // NaN equals nothing, itself included, so these rows need isnan instead of a comparison.
    if (std::isnan(r.expected)) {
      EXPECT_TRUE(std::isnan(c)) << r.why;
    } else {
      EXPECT_DOUBLE_EQ(c, r.expected) << r.why;
    }
  }
  const std::vector<double> a = {kNaN, inf};
  EXPECT_EQ(jsmath::chrome::hypot(a), inf) << "an infinity wins over NaN in the norm";
}

Hit hit(double time, double confidence) {
  Hit h;
  h.time = time;
  h.confidence = confidence;
  h.reason = "x";
  return h;
}

// Keeps the order of the hits, so comparing two lists checks both which hits survive and how they
// are sorted.
std::vector<double> times(const std::vector<Hit>& hits) {
  std::vector<double> t;
  for (const Hit& h : hits) t.push_back(h.time);
  return t;
}

TEST(KeepSpaced, Table) {
  struct Row {
    std::vector<Hit> hits;
    double gap;
    std::vector<double> kept;
    const char* why;
  } rows[] = {
      {{hit(0.0, 0.5), hit(0.0, 0.4), hit(0.01, 0.9)}, 0.0, {0.0, 0.0, 0.01}, "gap 0 keeps every hit"},
      {{hit(0.0, 0.5), hit(0.1, 0.4)}, 0.1, {0.0, 0.1}, "exactly gap apart: both kept"},
      {{hit(0.0, 0.5), hit(0.05, 0.9), hit(0.2, 0.1)}, 0.1, {0.05, 0.2}, "the most confident of close hits"},
      {{hit(0.3, 0.5), hit(0.1, 0.5)}, 0.1, {0.1, 0.3}, "result in ascending time"},
      {{hit(0.0, 0.5), hit(0.05, 0.5)}, 0.1, {0.0}, "equal confidence: the first stays first"},
      {{hit(0.0, kNaN), hit(0.05, 0.9)}, 0.1, {0.0}, "NaN confidence compares equal: input order"},
  };
  // In the third row the hit at 0.05 wins with confidence 0.9 and removes 0.0, which is 0.05 away;
  // 0.2 is 0.15 away and stays despite its confidence of 0.1.
  for (const Row& r : rows) EXPECT_EQ(times(keep_spaced(r.hits, r.gap)), r.kept) << r.why;
}

TEST(SampleSignals, LevelsAndDecays) {
  Detected d;
  d.bass = {0.0f, 1.0f, 0.5f};
  d.frame_seconds = 0.01;
  d.duration_seconds = 0.03;
  // The release acts as a time constant: a kick's value falls as exp(-age / 0.18 s).
  d.config.release_ms = 180.0;
  Hit k = hit(0.001, 1.0);
  k.strength = 0.8;
  d.kicks = {k};

  struct Row {
    double t, level, kick;
    const char* why;
  } rows[] = {
      {-0.001, 0.0, 0.0, "before the song"},
      {0.03, 0.0, 0.0, "at the duration: zeros"},
      {0.0, 0.0, 0.0, "before the first kick"},
      {0.005, 0.5, 0.8 * jsmath::chrome::exp((0.005 - 0.001) / (180.0 / -1000.0)), "halfway between frames"},
      {0.025, 0.5, 0.8 * jsmath::chrome::exp((0.025 - 0.001) / (180.0 / -1000.0)), "the last frame holds"},
  };
  for (const Row& r : rows) {
    const SignalSample s = sample_signals(d, r.t);
    EXPECT_NEAR(s.level, r.level, 1e-12) << r.why;
    EXPECT_DOUBLE_EQ(s.kick, r.kick) << r.why;
    EXPECT_EQ(s.snare, 0.0) << r.why;
  }

  // A longer duration lets times past 0.03 s through. At 0.181 s the kick is 0.18 s old, one time
  // constant, so about 0.294 remains.
  d.duration_seconds = 1.0;
  const double after = sample_signals(d, 0.181).kick;
  EXPECT_NEAR(after, 0.8 * std::exp(-1.0), 1e-12) << "falls to 0.8/e after 0.18 s";
  // At an age of 0.1 ms about 0.7996 is left, so the value starts at full strength with no ramp
  // up.
  EXPECT_NEAR(sample_signals(d, 0.0011).kick, 0.8, 1e-3);
}

}  // namespace
}  // namespace qvsound
