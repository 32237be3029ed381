/*
 * Checks burst detection on synthetic sound and the snare rules on hand-made bursts. The
 * NoiseBursts tests feed 24 kHz signals to noise_bursts, where a 5-ms frame is 120 samples, so
 * sample counts convert directly into frames. The SnaresFromBursts tests skip detection and build
 * their bursts and hits with small helpers, which lets a single changed field decide an outcome.
 * In them, snares paired with bursts near 1, 2 and 3 s typically set the pattern against which a
 * further burst at 4 s is judged.
 */
#include "sound/onsets/bursts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sound/hpss/test_signals.h"

namespace qvsound {
namespace {

using Channels = std::vector<std::vector<float>>;

// A quiet low tone with white-noise bursts of `burst_ms` every 0.5 s from 0.25 s.
std::vector<float> bursty(double seconds, double burst_ms) {
  const std::size_t len = static_cast<std::size_t>(seconds * 24000.0);
  std::vector<float> x = testsig::sine(len, 110.0, 0.05, 24000.0);
  // 24 samples make one millisecond at 24 kHz, so 100 ms gives 2400 samples. A burst that would
  // reach the end of the signal is left out: with 3 s, the starts run from 6000 to 66000, which
  // makes six bursts.
  const std::size_t burst = static_cast<std::size_t>(burst_ms * 24.0);
  for (std::size_t at = 6000; at + burst < len; at += 12000) testsig::add(x, testsig::noise(burst, 0.5, at), at);
  return x;
}

TEST(NoiseBursts, FindsNoiseBursts) {
  const Bursts b = noise_bursts(Channels{bursty(3.0, 100.0)}, 24000.0);
  ASSERT_EQ(b.bursts.size(), 6u);
  for (std::size_t i = 0; i < b.bursts.size(); ++i) {
    const double onset = 0.25 + 0.5 * static_cast<double>(i);
    EXPECT_NEAR(b.bursts[i].time, onset, 0.03) << i;
    EXPECT_GT(b.bursts[i].score, 40.0);
    // Level is measured against the band's own ceiling, so equally loud bursts all sit near 0 dB
    // whatever their absolute amplitude.
    EXPECT_NEAR(b.bursts[i].level, 0.0, 3.0) << "the bursts set the band's ceiling";
    for (double p : b.bursts[i].profile) EXPECT_GE(p, 0.0);
  }
  EXPECT_GE(b.peaks.size(), b.bursts.size());
}

// The peaks have to survive even when no burst is accepted, because snares_from_bursts also uses
// them to keep an existing snare.
TEST(NoiseBursts, ShortClicksArePeaksButNoSnares) {
  // 15 ms of noise: the upper-mid level collapses within 35-55 ms.
  const Bursts b = noise_bursts(Channels{bursty(3.0, 15.0)}, 24000.0);
  EXPECT_TRUE(b.bursts.empty());
  EXPECT_FALSE(b.peaks.empty());
}

// At 120 samples a frame, 960 samples are exactly the eight frames that still give nothing. An
// empty channel and an empty channel list must both return normally.
TEST(NoiseBursts, TooShortSongs) {
  struct Row {
    std::size_t samples;
    const char* why;
  } rows[] = {
      {960, "8 frames: no peaks"},
      {1, "one sample"},
      {0, "no samples"},
  };
  for (const Row& r : rows) {
    const Bursts b = noise_bursts(Channels{testsig::noise(r.samples, 0.5, 3)}, 24000.0);
    EXPECT_TRUE(b.bursts.empty()) << r.why;
    EXPECT_TRUE(b.peaks.empty()) << r.why;
  }
  EXPECT_TRUE(noise_bursts(Channels{}, 24000.0).peaks.empty());
}

TEST(NoiseBursts, NothingBeforeThirtyMilliseconds) {
  // Noise from the very first sample: frames 0-5 score 0.
  std::vector<float> x = testsig::noise(24000, 0.5, 9);
  const Bursts b = noise_bursts(Channels{x}, 24000.0);
  for (double t : b.peaks) EXPECT_GE(t, 0.03);
}

TEST(NoiseBursts, NoBurstInTheLastFrames) {
  // Noise only in the last 25 ms: its loudest frame has no tail frames left.
  std::vector<float> x = testsig::sine(24000, 110.0, 0.05, 24000.0);
  testsig::add(x, testsig::noise(600, 0.5, 3), 24000 - 600);
  EXPECT_TRUE(noise_bursts(Channels{x}, 24000.0).bursts.empty());
}

TEST(SpacedBursts, Table) {
  // Times are built from frame numbers, as the detector's are: frame 100 is 0.5 s, and 12 frames
  // more are 60 ms.
  const auto at = [](std::size_t frame, double score) {
    Burst b;
    b.time = static_cast<double>(frame) * (120.0 / 24000.0);
    b.score = score;
    return b;
  };
  // The third row shows that only surviving bursts suppress others. Score 5 at frame 120 removes
  // score 4 at frame 110, 50 ms away; score 3 at frame 100 is just as close to the removed one,
  // but 100 ms from the survivor, so it stays.
  struct Row {
    std::vector<Burst> found;
    std::vector<double> scores;
    const char* why;
  } rows[] = {
      {{at(100, 1), at(112, 2)}, {2}, "60 ms apart: only the higher score survives"},
      {{at(100, 1), at(114, 2)}, {1, 2}, "70 ms apart: both survive"},
      {{at(120, 5), at(100, 3), at(110, 4)}, {3, 5}, "the highest wins, then the rest by time"},
      {{at(100, 2), at(105, 2)}, {2}, "equal scores: the first found stays"},
  };
  for (const Row& r : rows) {
    std::vector<double> scores;
    for (const Burst& b : spaced_bursts(r.found)) scores.push_back(b.score);
    EXPECT_EQ(scores, r.scores) << r.why;
  }
}

TEST(NoiseBursts, Deterministic) {
  const Channels ch = {bursty(2.0, 100.0), bursty(2.0, 90.0)};
  const Bursts a = noise_bursts(ch, 24000.0);
  const Bursts b = noise_bursts(ch, 24000.0);
  ASSERT_EQ(a.bursts.size(), b.bursts.size());
  for (std::size_t i = 0; i < a.bursts.size(); ++i) {
    // Exact equality is intended here: a tolerance would hide results that vary from run to run.
    EXPECT_EQ(a.bursts[i].time, b.bursts[i].time);
    EXPECT_EQ(a.bursts[i].score, b.bursts[i].score);
    EXPECT_EQ(a.bursts[i].profile, b.bursts[i].profile);
  }
  EXPECT_EQ(a.peaks, b.peaks);
}

// Bursts built without a profile share one shape, so they match each other perfectly and only time
// and level can tell them apart.
Burst burst(double time, double level, std::array<double, 6> profile = {1, 2, 3, 10, 12, 6}) {
  Burst b;
  b.time = time;
  b.level = level;
  b.score = 50;
  b.profile = profile;
  return b;
}

// The default reason belongs to the hits that may be dropped when no burst or peak lies near.
// Tests of the protected kinds pass another reason.
Hit snare(double time, const char* reason = "body + noise onset", double strength = 0.5) {
  Hit h;
  h.time = time;
  h.reason = reason;
  h.strength = strength;
  h.confidence = 0.5;
  h.frame = 1;
  return h;
}

std::vector<double> times(const std::vector<Hit>& hits) {
  std::vector<double> t;
  for (const Hit& h : hits) t.push_back(h.time);
  return t;
}

TEST(SnaresFromBursts, Table) {
  // The first three bursts each lie within 20 ms of a snare in `matched`. The fourth has no snare
  // near it and is 5 dB below the median level of 0, still loud enough to be added.
  const Bursts three = {{burst(1.0, 0), burst(2.0, 0), burst(3.0, 0), burst(4.0, -5)}, {}};
  const std::vector<Hit> matched = {snare(1.01), snare(2.0), snare(3.02)};
  // Rows compare onset times only. The second row has just two matched pairs, too few to learn
  // from, so the burst at 5 s is not added and the unsupported snare at 9 s is not dropped. In the
  // row with a snare at 3.95 both rules act on one spot: the snare is 50 ms from the burst and
  // goes, yet it still blocks that burst. The shape in the last row has a cosine of about 0.24
  // with the default profile.
  struct Row {
    std::vector<Hit> hits;
    Bursts bursts;
    std::vector<double> expected;
    const char* why;
  } rows[] = {
      {matched, {}, {1.01, 2.0, 3.02}, "no bursts: unchanged"},
      {{snare(1.0), snare(2.0), snare(9.0)}, {{burst(1.0, 0), burst(2.0, 0), burst(5.0, 0)}, {}},
       {1.0, 2.0, 9.0}, "two matched bursts: unchanged, none dropped or added"},
      {matched, three, {1.01, 2.0, 3.02, 4.0}, "a matching burst far from snares becomes a snare"},
      {{snare(1.01), snare(2.0), snare(3.02), snare(6.0, "hpss 3-band snare")}, three, {1.01, 2.0, 3.02, 4.0, 6.0},
       "an hpss 3-band snare is never dropped"},
      {{snare(1.01), snare(2.0), snare(3.02), snare(6.0, "mid-band + noise onset")}, three, {1.01, 2.0, 3.02, 4.0, 6.0},
       "nor a mid-band snare"},
      {{snare(1.01), snare(2.0), snare(3.02), snare(6.0)}, three, {1.01, 2.0, 3.02, 4.0},
       "another snare with no burst or peak within 40 ms is dropped"},
      {{snare(1.01), snare(2.0), snare(3.02), snare(6.0)}, {three.bursts, {6.03}}, {1.01, 2.0, 3.02, 4.0, 6.0},
       "a peak 30 ms away keeps it"},
      {{snare(1.01), snare(2.0), snare(3.02), snare(3.95)}, three, {1.01, 2.0, 3.02},
       "a burst 50 ms from a snare is not added, even when that snare is dropped"},
      {matched, {{burst(1.0, 0), burst(2.0, 0), burst(3.0, 0), burst(4.0, -15)}, {}}, {1.01, 2.0, 3.02},
       "a burst 15 dB below the median level is too quiet"},
      {matched, {{burst(1.0, 0), burst(2.0, 0), burst(3.0, 0), burst(4.0, 0, {10, 1, 1, 1, 1, 1})}, {}},
       {1.01, 2.0, 3.02}, "a burst of another shape is not added"},
  };
  // With a null Hpss the percussive check is left out, so these rows depend on bursts, peaks and
  // hits alone.
  for (const Row& r : rows) EXPECT_EQ(times(snares_from_bursts(r.hits, r.bursts, nullptr, 0.55)), r.expected) << r.why;
}

TEST(SnaresFromBursts, NewHitFields) {
  const Bursts b = {{burst(1.0, 0), burst(2.0, 0), burst(3.0, 0), burst(4.0, -6)}, {}};
  const std::vector<Hit> hits = {snare(1.01, "body + noise onset", 0.0), snare(2.0, "body + noise onset", 0.0),
                                 snare(3.02, "body + noise onset", 0.0)};
  const std::vector<Hit> out = snares_from_bursts(hits, b, nullptr, 0.55);
  ASSERT_EQ(out.size(), 4u);
  // The output is in ascending time, so the hit added at 4 s comes after the three given ones.
  const Hit& h = out[3];
  EXPECT_EQ(h.reason, "noise burst like this track's snares");
  EXPECT_FALSE(h.frame.has_value());
  EXPECT_FALSE(h.body_ms.has_value());
  EXPECT_TRUE(std::isnan(h.lag));
  // Being 6 dB below the median scales the strength by about 0.501, which gives roughly 0.351.
  EXPECT_DOUBLE_EQ(h.strength, std::pow(10.0, -6.0 / 20.0) * 0.7) << "median strength 0 is taken as 0.7";
  EXPECT_NEAR(h.confidence, 1.0, 1e-9);

  const Bursts at_median = {{burst(1.0, 0), burst(2.0, 0), burst(3.0, 0), burst(4.0, 0)}, {}};
  EXPECT_DOUBLE_EQ(snares_from_bursts(hits, at_median, nullptr, 0.55)[3].strength, 0.7);
}

TEST(SnaresFromBursts, PercussiveCheck) {
  const Bursts b = {{burst(1.0, 0), burst(2.0, 0), burst(3.0, 0), burst(4.0, 0)}, {}};
  const std::vector<Hit> hits = {snare(1.01), snare(2.0), snare(3.02)};
  Hpss h;
  // At 10 ms a frame, the burst at 4.0 s falls on frame 400. The other three bursts already have
  // snares, so a result of 3 instead of 4 hits means that only the addition was refused.
  h.frames = 1000;
  h.frame_seconds = 0.01;
  h.perc_share_1k_8k.assign(1000, 0.5f);
  h.perc_1k_3k.assign(1000, 1.0f);
  h.perc_3k_8k.assign(1000, 0.0f);
  h.perc_7k_top.assign(1000, 1.0f);
  EXPECT_EQ(snares_from_bursts(hits, b, &h, 0.55).size(), 4u) << "share 0.5, body 1 >= 0.75";
  h.perc_share_1k_8k[401] = 0.2f;
  // The low share covers 20 ms on either side of frame 400.
  for (std::size_t i = 398; i <= 402; ++i) h.perc_share_1k_8k[i] = 0.2f;
  EXPECT_EQ(snares_from_bursts(hits, b, &h, 0.55).size(), 3u) << "not percussive enough";
  // The share is restored first so that the top octave alone decides the next result. One loud
  // frame, 20 ms after the burst, is enough to refuse it.
  for (std::size_t i = 398; i <= 402; ++i) h.perc_share_1k_8k[i] = 0.5f;
  h.perc_7k_top[402] = 2.0f;
  EXPECT_EQ(snares_from_bursts(hits, b, &h, 0.55).size(), 3u) << "the top octave outweighs the body";
}

}  // namespace
}  // namespace qvsound
