/*
 * Checks rounding and percentiles on chosen values, pick_hits on hand-made curves, and VoiceLevels
 * from add_stems to finish on synthetic stems. The sample rates make the 10 ms hop a whole number
 * of samples (10, 80 or 441), so frame centres and expected levels can be worked out by hand. Most
 * level checks are therefore exact, while drum times get a tolerance.
 */
#include "levels/levels.h"

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace qvvoice {
namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// Most rows sit where the exact binary value decides the result: 0.03125 at four decimals is
// exactly 312.5 and goes to 313, whereas the double written 0.123455 falls just short of its tie.
TEST(RoundFixed, MatchesToFixed) {
  struct Row {
    double x;
    int d;
    double want;
    const char* why;
  } rows[] = {
      {0.015625, 5, 0.01563, "an exact tie rounds up in magnitude"},
      {0.123455, 5, 0.12345, "the nearest double lies below the half-way point"},
      {0.03125, 4, 0.0313, "tie at four decimals"},
      {-0.000001, 5, -0.0, "negative values that round to zero keep the sign"},
      {-1.23456789, 4, -1.2346, "negative values round in magnitude"},
      {123456.5, 0, 123457, "no decimals"},
      {1e-300, 5, 0, "tiny values"},
      {5e21, 2, 5e21, "1e21 and above unchanged"},
  };
  for (const auto& r : rows) {
    double got = round_fixed(r.x, r.d);
    EXPECT_EQ(got, r.want) << r.why;
    // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign needs its own check.
    EXPECT_EQ(std::signbit(got), std::signbit(r.want)) << r.why;
  }
  EXPECT_FALSE(std::signbit(round_fixed(-0.0, 3))) << "-0 becomes +0";
  EXPECT_TRUE(std::isnan(round_fixed(nan_value, 3)));
}

TEST(Percentile, TotalOrderAndIndex) {
  // Of five values, fraction 0.5 picks index 2 and 0.2 picks index 1; 1.0 gives 5, which is held
  // to 4. The two not-a-number entries differ only in sign and land at opposite ends.
  const double v[] = {3, nan_value, -1, 2, -nan_value};
  EXPECT_EQ(percentile(std::span<const double>(v), 0.5), 2.0) << "sorted: -nan, -1, 2, 3, nan";
  EXPECT_EQ(percentile(std::span<const double>(v), 0.2), -1.0);
  EXPECT_TRUE(std::isnan(percentile(std::span<const double>(v), 1.0))) << "positive NaN sorts last";
  EXPECT_EQ(percentile(std::span<const double>(), 0.5), 0.0);
}

std::vector<float> tone(std::size_t n, double rate, double hz, double amp) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(amp * std::sin(2 * M_PI * hz * i / rate));
  return x;
}

TEST(VoiceLevels, SingleChunkIsThePlainRms) {
  const double rate = 8000;  // hop 80 samples
  auto song = tone(8000, rate, 200, 0.5);
  std::vector<float> voice(8000, 0.0f);
  // The step at sample 4000 is the centre of frame 50, whose window of 3920 to 4080 is thus half
  // filled: the root of 0.0625 x 80 / 160 is 0.17678.
  for (std::size_t i = 4000; i < 8000; ++i) voice[i] = 0.25f;
  VoiceLevels levels(song, song, rate);
  // A count of 1 makes the cross-fade weight 1 everywhere, so the levels are unweighted.
  levels.add_stems(0, {8000, 6000, 1}, {voice, voice}, std::nullopt, std::nullopt);
  auto record = std::move(levels).finish();
  ASSERT_EQ(record.rms.size(), 100u);
  EXPECT_EQ(record.dt, 0.01);
  EXPECT_EQ(record.rms[10], 0.0) << "silent part";
  EXPECT_EQ(record.rms[80], 0.25) << "constant part: rms of the 20 ms window";
  EXPECT_EQ(record.rms[50], round_fixed(std::sqrt(0.0625 * 80 / 160), 5)) << "window half in the constant part";
  EXPECT_FALSE(record.bass.has_value());
  EXPECT_FALSE(record.drums.has_value());
  // Song rms ~0.3536; leak = 2 % of it, full = 90th percentile of active levels.
  EXPECT_NEAR(record.leak, 0.02 * 0.5 / std::sqrt(2.0), 2e-5);
  // Frames 50 to 99 are active; index floor(0.9 x 50) = 45 falls among the 0.25 values, and 15 %
  // of the song level is far lower.
  EXPECT_EQ(record.full, 0.25);
}

TEST(VoiceLevels, SilenceGivesTheFloorLevels) {
  std::vector<float> silent(4410, 0.0f);
  VoiceLevels levels(silent, silent, 44100);
  // The chunk is longer than the song, so all 4410 samples are valid and make 10 frames. Silent
  // bass still counts as present.
  levels.add_stems(0, {343980, 257985, 1}, {silent, silent}, StemView{silent, silent}, std::nullopt);
  auto record = std::move(levels).finish();
  // Percentile and reference are both 0 here, which leaves the fixed minimum of 0.0001.
  EXPECT_EQ(record.full, 0.0001);
  EXPECT_EQ(record.leak, 0.0);
  ASSERT_TRUE(record.bass.has_value());
  EXPECT_EQ(record.bass->full, 0.0001);
  EXPECT_EQ(record.rms, std::vector<double>(10, 0.0));
}

TEST(VoiceLevels, OverlapIsCrossFaded) {
  const double rate = 1000;  // hop 10 samples
  std::vector<float> song(300, 0.5f);
  std::vector<float> ones(200, 1.0f), halves(200, 0.5f);
  VoiceLevels levels(song, song, rate);
  // The chunks cover samples 0 to 199 and 100 to 299, so only frames 10 to 19 get both.
  ChunkPlan plan{200, 100, 2};
  levels.add_stems(0, plan, {ones, ones}, std::nullopt, std::nullopt);
  levels.add_stems(1, plan, {halves, halves}, std::nullopt, std::nullopt);
  auto record = std::move(levels).finish();
  // Frame 15 (sample 150): chunk 0 at p = 150 of 200, chunk 1 at p = 50 of 200 valid.
  double w0 = 1 - std::fabs(2 * 150.0 / 199 - 1), w1 = 1 - std::fabs(2 * 50.0 / 199 - 1);
  // The weights are about 0.492 and 0.503, which gives a level near 0.788, between the two stems.
  EXPECT_EQ(record.rms[15], round_fixed(std::sqrt((1.0 * w0 + 0.25 * w1) / (w0 + w1)), 5));
  EXPECT_EQ(record.rms[5], 1.0) << "only chunk 0";
  EXPECT_EQ(record.rms[25], 0.5) << "only chunk 1";
}

TEST(VoiceLevels, StemShorterThanItsChunkReadsAsNotANumber) {
  std::vector<float> song(1000, 0.5f), short_stem(500, 0.5f);
  VoiceLevels levels(song, song, 1000);
  // The plan claims 1000 samples but the stems hold 500. Frame 20 reads samples 190 to 209, inside
  // the stem; frame 80 reads 790 to 809, beyond it.
  levels.add_stems(0, {1000, 750, 1}, {short_stem, short_stem}, std::nullopt, StemView{short_stem, short_stem});
  auto record = std::move(levels).finish();
  EXPECT_EQ(record.rms[20], 0.5);
  EXPECT_TRUE(std::isnan(record.rms[80])) << "window past the stem's end";
}

TEST(PickHits, GapBetweenPeaks) {
  struct Row {
    std::size_t second;
    double gap;
    std::size_t hits;
    const char* why;
  } rows[] = {
      {48, 0.095, 1, "kick: 18 frames is too close"},
      {49, 0.095, 2, "kick: 19 frames pass"},
      {46, 0.085, 1, "snare: 16 frames is too close"},
      {47, 0.085, 2, "snare: 17 frames pass"},
  };
  for (const auto& r : rows) {
    // Full score and share, a zero rival and no threshold let the other rule tests pass, so the
    // gap alone decides.
    std::vector<float> q(100, 0.0f), ones(100, 1.0f), zeros(100, 0.0f);
    q[30] = 1.0f;
    q[r.second] = 1.0f;
    auto hits = pick_hits(q, {ones, ones, 0.378, r.gap, zeros, 1.371, {}, 0, 0}, 0.005);
    ASSERT_EQ(hits.size(), r.hits) << r.why;
    // The frame before the peak is 0, so the onset stays on the peak: 30 x 0.005 = 0.15.
    EXPECT_EQ(hits[0].time, 0.15);
    EXPECT_EQ(hits[0].strength, 1.0);
  }
}

TEST(PickHits, OnsetWalksBackAtMostFiveFrames) {
  std::vector<float> ones(100, 1.0f), zeros(100, 0.0f);
  std::vector<float> q(100, 0.0f);
  // The threshold is at its minimum of 0.211, so the walk's floor is 0.0633: it passes 0.2 at
  // frame 27 and stops at the 0 before it.
  q[27] = 0.2f, q[28] = 0.5f, q[29] = 0.8f, q[30] = 1.0f;
  auto hits = pick_hits(q, {ones, ones, 0.378, 0.095, zeros, 1.371, {}, 0, 0}, 0.005);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].time, 0.135) << "frame 27";
  std::vector<float> ramp(100, 0.0f);
  // The whole ramp, 0.5 at frame 20 up to 1 at frame 30, lies above the floor, so only the
  // five-frame limit ends the walk.
  for (int i = 0; i <= 10; ++i) ramp[20 + i] = 0.5f + 0.05f * i;
  hits = pick_hits(ramp, {ones, ones, 0.378, 0.095, zeros, 1.371, {}, 0, 0}, 0.005);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].time, 0.125) << "frame 25: five before the peak";
  // The same curve as above with a rival of 1 against 0.5 x 1, so only the rival test can reject
  // it.
  auto rejected = pick_hits(q, {ones, ones, 0.378, 0.095, ones, 0.5, {}, 0, 0}, 0.005);
  EXPECT_TRUE(rejected.empty()) << "a rival above factor x score";
  // A peak needs a neighbour on both sides, so two frames give nothing.
  EXPECT_TRUE(pick_hits(std::span<const float>(q).first(2), {ones, ones, 0, 0.095, zeros, 1, {}, 0, 0}, 0.005).empty());
}

// A drum stem at 44.1 kHz: kicks (decaying 55 Hz) at 0.25 s + k x 0.5 s,
// snares (decaying 330 Hz and noise) at 0.5 s + k x 0.5 s.
std::vector<float> drum_stem(double seconds, double rate) {
  std::vector<float> x(static_cast<std::size_t>(seconds * rate), 0.0f);
  // The fixed seed gives the same noise on each run.
  std::mt19937 noise(7);
  std::uniform_real_distribution<float> uniform(-1, 1);
  // Leaving 0.3 s after the last start keeps the 0.2 s hit inside the buffer.
  for (double t = 0.25; t + 0.3 < seconds; t += 0.5) {
    // Starts a whole number of seconds after 0.25 are kicks, those between are snares. Four
    // seconds give kicks at 0.25, 1.25, 2.25 and 3.25, and snares at 0.75, 1.75 and 2.75.
    bool kick = std::fmod(t - 0.25, 1.0) < 0.01;
    auto at = static_cast<std::size_t>(t * rate);
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.2 * rate); ++i) {
      double s = i / rate;
      double v = kick ? 0.8 * std::exp(-s / 0.06) * std::sin(2 * M_PI * 55 * s)
                      : 0.5 * std::exp(-s / 0.05) * (0.6 * std::sin(2 * M_PI * 330 * s) + 0.4 * uniform(noise));
      x[at + i] += static_cast<float>(v);
    }
  }
  return x;
}

TEST(DrumHits, FindsKnownKicksAndSnares) {
  const double rate = 44100;
  auto drums = drum_stem(4.0, rate);
  std::vector<float> voice(drums.size(), 0.0f);
  VoiceLevels levels(drums, drums, rate);
  levels.add_stems(0, {343980, 257985, 1}, {voice, voice}, std::nullopt, StemView{drums, drums});
  auto record = std::move(levels).finish();
  ASSERT_TRUE(record.drums.has_value());
  const auto& hits = *record.drums;
  std::vector<double> kicks, snares;
  for (const auto& h : hits.kick) kicks.push_back(h.time);
  for (const auto& h : hits.snare) snares.push_back(h.time);
  ASSERT_EQ(kicks.size(), 4u) << ::testing::PrintToString(kicks);
  ASSERT_EQ(snares.size(), 3u) << ::testing::PrintToString(snares);
  // The tolerance of 0.02 s is four drum frames, room for the walk back and the 5 ms grid.
  for (std::size_t k = 0; k < kicks.size(); ++k) EXPECT_NEAR(kicks[k], 0.25 + k * 1.0, 0.02);
  for (std::size_t k = 0; k < snares.size(); ++k) EXPECT_NEAR(snares[k], 0.75 + k * 1.0, 0.02);
}

TEST(DrumHits, QuietOrShortDrumsGiveNoHits) {
  std::vector<float> song(44100, 0.5f), quiet(44100, 0.0f);
  // With a song level of 0.5 the stem would have to exceed 0.03 x 0.5 = 0.015, which one sample of
  // 0.001 can't do.
  quiet[1000] = 0.001f;
  VoiceLevels levels(song, song, 44100);
  levels.add_stems(0, {343980, 257985, 1}, {quiet, quiet}, std::nullopt, StemView{quiet, quiet});
  auto record = std::move(levels).finish();
  // The drums entry exists because a stem was given, though it holds no hits.
  ASSERT_TRUE(record.drums.has_value());
  EXPECT_TRUE(record.drums->kick.empty() && record.drums->snare.empty()) << "below the gate";
  // These levels are loud and the mix level is 0, so the length check alone rejects them.
  auto two = extract_separated_drum_hits(std::vector<float>(2, 1), std::vector<float>(2, 1), std::vector<float>(2, 1),
                                         std::vector<float>(2, 1), 0.005, 0);
  EXPECT_TRUE(two.kick.empty() && two.snare.empty());
}

}  // namespace
}  // namespace qvvoice
