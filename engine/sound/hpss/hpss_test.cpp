/*
 * Checks the separation from its helpers up to whole runs on synthetic signals. The first tests
 * pin group layout, ranges and mode choice at 24 kHz, where the numbers can be worked out by hand.
 * The later ones call compute_hpss, mostly through run, and check derived settings, failures, edge
 * inputs, the stereo decision and the split of clicks from tones. Where results must not depend on
 * chunk size or threads, series are compared bit by bit, not within a tolerance.
 */
#include "sound/hpss/hpss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "sound/hpss/test_signals.h"

namespace qvsound::hpss {
namespace {

using Channels = std::vector<std::vector<float>>;

// Passes a fixed count of 8 threads, so the result does not depend on the machine. A failed run is
// reported here and returns an empty Hpss, whose frames are 0, so callers that index a frame
// directly need a successful run.
Hpss run(const Channels& ch, HpssMode mode, double rate = 24000.0) {
  HpssOptions o;
  o.mode = mode;
  auto r = compute_hpss(ch, o, rate, 8u);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.message());
  return r.ok() ? std::move(r.value()) : Hpss{};
}

// Stricter than comparing floats: 0.0 and -0.0 differ, while NaNs with the same bits count as
// equal.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Compares the scalars that come out of the signal; the derived settings have a test of their own.
bool same_series(const Hpss& a, const Hpss& b) {
  for (std::size_t i = 0; i < Hpss::series_count; ++i) {
    if (!same_bits(a.series(i), b.series(i))) return false;
  }
  return a.frames == b.frames && a.loud_rms == b.loud_rms && a.stereo == b.stereo;
}

TEST(Hpss, BinGroupsAtTwentyFourKilohertz) {
  const BinGroups g = bin_groups(1024, 24000.0);
  ASSERT_EQ(g.size(), 115u);
  // Counts groups by width, with widths above 8 folded into the last slot. Bins 1 to 25 stand
  // alone, 26 to 77 form 26 pairs and 78 to 173 form 24 fours.
  std::size_t widths[9] = {};
  for (std::size_t i = 0; i < g.size(); ++i) ++widths[std::min<std::size_t>(8, g.ends[i] - g.starts[i])];
  EXPECT_EQ(widths[1], 25u);
  EXPECT_EQ(widths[2], 26u);
  EXPECT_EQ(widths[4], 24u);
  // Counted as the remainder because the last group is cut short: 39 groups of 8 bins and one of 5
  // (486 to 490) cover bins 174 to 490.
  EXPECT_EQ(g.size() - widths[1] - widths[2] - widths[4], 40u) << "groups of up to 8 bins";
  EXPECT_EQ(g.starts[0], 1u);
  EXPECT_EQ(g.ends.back(), 491u) << "top bin 490";
  for (std::size_t i = 1; i < g.size(); ++i) EXPECT_EQ(g.starts[i], g.ends[i - 1]) << "no gaps";
  // Groups of one bin start at bin 1, so index 3 is bin 4: 4 * 23.4375 Hz.
  EXPECT_EQ(g.centres[3], 93.75f);
}

TEST(Hpss, RangesAtTwentyFourKilohertz) {
  const BinGroups g = bin_groups(1024, 24000.0);
  // first and last are both inclusive, so the expected end is last + 1. The rows with upper_f64
  // set have the limits that compute_hpss derives from the rate, here 11500 and 9600.
  struct Row {
    double lo, hi;
    bool upper_f64;
    std::size_t first, last;
  } rows[] = {
      {30, 100, false, 1, 3},      {80, 220, false, 3, 8},       {150, 350, false, 6, 13},
      {1000, 3000, false, 34, 63}, {3000, 8000, false, 64, 95},  {7000, 11500, true, 91, 114},
      {30, 250, false, 1, 9},      {180, 3600, false, 7, 69},    {1200, 9600, true, 38, 104},
  };
  for (const Row& r : rows) {
    const GroupRange range = group_range(g, r.lo, r.hi, r.upper_f64);
    EXPECT_EQ(range.begin, r.first) << r.lo << "-" << r.hi;
    EXPECT_EQ(range.end, r.last + 1) << r.lo << "-" << r.hi;
  }
  EXPECT_TRUE(group_range(g, 30, 100, false).contains(3) && group_range(g, 80, 220, false).contains(3))
      << "group 3 counts twice in the low share";
  // No centre lies between 95 and 96 Hz: group 3 is at 93.75 and group 4 at 117.19, so group 4 is
  // taken.
  const GroupRange narrow = group_range(g, 95, 96, false);
  EXPECT_EQ(narrow.end - narrow.begin, 1u) << "an empty selection takes the single group at its start";
  // Past the last centre there is no group left to take, so the range stays empty.
  const GroupRange beyond = group_range(g, 20000, 30000, false);
  EXPECT_EQ(beyond.begin, g.size());
  EXPECT_EQ(beyond.end, g.size());
}

struct ModeCase {
  HpssMode mode;
  double seconds;
  std::optional<unsigned> threads;
  bool fast;
  const char* why;
};

TEST(Hpss, ModeChoice) {
  const ModeCase cases[] = {
      {HpssMode::Auto, 95.0, 64u, true, "longer than 90 s: fast on every machine"},
      {HpssMode::Auto, 60.0, 8u, false, "60 s on 8 hardware threads: full"},
      {HpssMode::Auto, 60.0, 4u, true, "60 s on 4 hardware threads: fast"},
      {HpssMode::Auto, 60.0, 5u, false, "5 threads is not below 5"},
      {HpssMode::Auto, 90.0, 8u, false, "exactly 90 s is not longer than 90 s"},
      {HpssMode::Auto, 60.0, std::nullopt, false, "an unknown count chooses full"},
      {HpssMode::Full, 500.0, 1u, false, "Full is always full"},
      {HpssMode::Fast, 1.0, 64u, true, "Fast is always fast"},
  };
  for (const ModeCase& c : cases) EXPECT_EQ(use_fast(c.mode, c.seconds, c.threads), c.fast) << c.why;
}

TEST(Hpss, AutoModeTakesTheInjectedThreadCount) {
  // At 0.2 seconds the 90-second rule cannot apply, so the thread count alone decides. The hop
  // shows that the choice reaches the derived settings and not just the flag.
  const Channels ch = {testsig::noise(4800, 0.3, 1)};
  HpssOptions o;
  auto eight = compute_hpss(ch, o, 24000.0, 8u);
  auto four = compute_hpss(ch, o, 24000.0, 4u);
  ASSERT_TRUE(eight.ok() && four.ok());
  EXPECT_FALSE(eight->fast);
  EXPECT_EQ(eight->hop, 128u);
  EXPECT_TRUE(four->fast);
  EXPECT_EQ(four->hop, 256u);
}

TEST(Hpss, PiecesOfAnySizeGiveTheSeriesOfOneRun) {
  // Three seconds of stereo clicks over noise at 24 kHz: 563 full-mode
  // frames, 282 fast ones. One piece is the plain frame walk; the seams of
  // smaller pieces (odd and even sizes, on even and odd frames) must not show.
  Channels ch = {testsig::noise(72000, 0.2, 3), testsig::noise(72000, 0.1, 4)};
  // Clicks go to one channel and a tone to the other, so centre and side both carry energy and the
  // stereo path runs across the seams.
  testsig::add(ch[0], testsig::clicks(72000, 1000, 6000, 0.9f));
  testsig::add(ch[1], testsig::sine(72000, 440.0, 0.3, 24000.0));
  // Piece size and worker count. Size 1 makes every frame a seam; size 77 puts seams on odd and
  // even frames in turn (77, 154, 231).
  const std::pair<std::size_t, unsigned> runs[] = {{1, 5}, {2, 1}, {77, 4}, {256, 3}};
  // Both modes are needed: full mode has a flux lag of 2 and interpolates odd stereo frames across
  // seams, while fast mode has a lag of 1 and computes each frame.
  for (HpssMode mode : {HpssMode::Full, HpssMode::Fast}) {
    HpssOptions whole;
    whole.mode = mode;
    // Far more than the 563 frames, so the whole song is one piece.
    whole.chunk_frames = 1u << 30;
    auto one = compute_hpss(ch, whole, 24000.0, 8u, 1);
    ASSERT_TRUE(one.ok()) << one.message();
    EXPECT_TRUE(one->stereo);
    for (auto [size, workers] : runs) {
      HpssOptions pieces = whole;
      pieces.chunk_frames = size;
      auto got = compute_hpss(ch, pieces, 24000.0, 8u, workers);
      ASSERT_TRUE(got.ok()) << got.message();
      for (std::size_t i = 0; i < Hpss::series_count; ++i)
        EXPECT_TRUE(same_bits(got->series(i), one->series(i)))
            << "series " << i << ", pieces of " << size << ", " << workers << " workers, fast " << one->fast;
      EXPECT_EQ(got->stereo, one->stereo);
    }
  }
}

struct SetupCase {
  double rate;
  HpssMode mode;
  std::size_t fft, hop;
  const char* why;
};

TEST(Hpss, DerivedSettings) {
  // Worked from the rate: 44100 * 0.005333 = 235.2 gives a hop of 235, and 16000 gives 85.3, so
  // 85. At 48000 in fast mode the hop is 48000 * 0.010667 = 512.
  const SetupCase cases[] = {
      {24000.0, HpssMode::Full, 1024, 128, "24 kHz full"},
      {24000.0, HpssMode::Fast, 1024, 256, "24 kHz fast"},
      {44100.0, HpssMode::Full, 2048, 235, "44.1 kHz uses 2048 points"},
      {48000.0, HpssMode::Fast, 2048, 512, "48 kHz fast"},
      {16000.0, HpssMode::Full, 1024, 85, "the lowest rate is raised to 1024 points"},
  };
  for (const SetupCase& c : cases) {
    const std::size_t len = static_cast<std::size_t>(c.rate * 0.3);
    const Hpss h = run({testsig::noise(len, 0.2, 9)}, c.mode, c.rate);
    EXPECT_EQ(h.fft_size, c.fft) << c.why;
    EXPECT_EQ(h.hop, c.hop) << c.why;
    // Rounded up, so a last partial hop still gets a frame.
    EXPECT_EQ(h.frames, (len + c.hop - 1) / c.hop) << c.why;
    EXPECT_EQ(h.frame_seconds, static_cast<double>(c.hop) / c.rate) << c.why;
    EXPECT_EQ(h.duration_seconds, static_cast<double>(len) / c.rate) << c.why;
    for (std::size_t i = 0; i < Hpss::series_count; ++i) EXPECT_EQ(h.series(i).size(), h.frames) << i;
  }
}

TEST(Hpss, OptionsOverrideTheDerivedValues) {
  HpssOptions o;
  o.mode = HpssMode::Full;
  o.hop = 10;  // raised to 64
  // Below the minimum of 7 and raised without an error, just like the hop.
  o.time_median = 3;
  const Channels ch = {testsig::noise(2400, 0.2, 2)};
  auto r = compute_hpss(ch, o, 24000.0, 8u);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->hop, 64u);
  o.hop = 0;  // zero means derived
  auto d = compute_hpss(ch, o, 24000.0, 8u);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->hop, 128u);
}

TEST(Hpss, BrokenPreconditionIsAFailure) {
  // Compared in full, so the line break and the four spaces after it are part of the expected
  // text.
  const char* message =
      "assertion failed: !channels.is_empty() && !channels[0].is_empty() && sample_rate.is_finite() &&\n"
      "    sample_rate >= 16000.0";
  struct Case {
    Channels ch;
    double rate;
    const char* why;
  };
  // The first two rows also show that emptiness is tested before channel 0 is read.
  const Case cases[] = {
      {{}, 24000.0, "no channel"},
      {{{}}, 24000.0, "empty channel 0"},
      {{{0.1f}}, 15999.0, "rate below 16000"},
      {{{0.1f}}, std::nan(""), "NaN rate"},
      {{{0.1f}}, INFINITY, "infinite rate"},
  };
  for (const Case& c : cases) {
    auto r = compute_hpss(c.ch, HpssOptions{}, c.rate, 8u);
    ASSERT_FALSE(r.ok()) << c.why;
    EXPECT_EQ(r.message(), message) << c.why;
  }
  // This failure has its own message that names the channel and the lengths, so only the failure
  // is checked.
  const Channels uneven_ch = {{0.1f, 0.2f}, {0.1f}};
  auto uneven = compute_hpss(uneven_ch, HpssOptions{}, 24000.0, 8u);
  EXPECT_FALSE(uneven.ok()) << "channels of different lengths";
}

// The smallest valid input: frame 0 is also the last, and all other frames of the median window
// lie outside the song.
TEST(Hpss, OneSampleGivesOneFrame) {
  const Hpss h = run({{0.5f}}, HpssMode::Full);
  EXPECT_EQ(h.frames, 1u);
  for (std::size_t i = 0; i < Hpss::series_count; ++i) EXPECT_EQ(h.series(i).size(), 1u);
}

TEST(Hpss, SilenceGivesZeros) {
  // Silence reaches each guarded division: the gain, the mask and the three shares. Without the
  // guards zeros would turn into NaN or infinity.
  const Hpss h = run({testsig::silence(24000), testsig::silence(24000)}, HpssMode::Full);
  EXPECT_EQ(h.loud_rms, 0.0);
  for (std::size_t t = 0; t < h.frames; ++t) {
    EXPECT_EQ(h.perc_share_low[t], 0.0f);
    EXPECT_EQ(h.perc_share_1k_8k[t], 0.0f);
    EXPECT_EQ(h.perc_share_3k_8k[t], 0.0f);
    EXPECT_EQ(h.level[t], 0.0f);
  }
  EXPECT_FALSE(h.stereo) << "no centre energy at all";
}

TEST(Hpss, StereoDecision) {
  const std::vector<float> x = testsig::noise(12000, 0.3, 4);
  std::vector<float> neg(x);
  for (float& v : neg) v = -v;
  std::vector<float> other = testsig::sine(12000, 440.0, 0.3, 24000.0);

  const Hpss mono = run({x}, HpssMode::Full);
  EXPECT_FALSE(mono.stereo);
  EXPECT_TRUE(same_bits(mono.centre_level, mono.harm_180_3600));
  EXPECT_TRUE(std::all_of(mono.side_level.begin(), mono.side_level.end(), [](float v) { return v == 0.0f; }));

  // The side carries energy here, yet side_level must be 0, because the fallback clears it when
  // the centre is missing.
  const Hpss opposite = run({x, neg}, HpssMode::Full);
  EXPECT_FALSE(opposite.stereo) << "opposite channels carry no centre";
  EXPECT_TRUE(same_bits(opposite.centre_level, opposite.harm_180_3600));
  EXPECT_TRUE(std::all_of(opposite.side_level.begin(), opposite.side_level.end(), [](float v) { return v == 0.0f; }));

  const Hpss same = run({x, x}, HpssMode::Full);
  EXPECT_TRUE(same.stereo);
  for (std::size_t t = 0; t < same.frames; ++t) {
    // The bound scales with the centre level; the tiny constant keeps the strict comparison true
    // when both levels are 0.
    EXPECT_LT(same.side_level[t], 1e-9f * same.centre_level[t] + 1e-30f) << "zero up to rounding, frame " << t;
  }

  const Hpss mixed = run({x, other}, HpssMode::Full);
  EXPECT_TRUE(mixed.stereo);
  EXPECT_TRUE(std::any_of(mixed.side_level.begin(), mixed.side_level.end(), [](float v) { return v > 0.0f; }));
}

TEST(Hpss, FluxStartsAfterTheLag) {
  const Channels ch = {testsig::noise(24000, 0.3, 6)};
  const Hpss full = run(ch, HpssMode::Full);
  const Hpss fast = run(ch, HpssMode::Fast);
  // The first six series are the flux ones. At 24 kHz full mode has 5.3 ms frames and a lag of 2,
  // fast mode 10.7 ms frames and a lag of 1, so two frames and one frame have nothing to compare
  // with.
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(full.series(i)[0], 0.0f);
    EXPECT_EQ(full.series(i)[1], 0.0f) << "full mode: lag 2";
    EXPECT_EQ(fast.series(i)[0], 0.0f) << "fast mode: lag 1";
  }
  // Shows that the zeros above come from the lag and not from a flux that is zero throughout.
  EXPECT_TRUE(std::any_of(fast.flux_3k_8k.begin() + 1, fast.flux_3k_8k.end(), [](float v) { return v > 0.0f; }));
}

TEST(Hpss, SteadyInputGivesNoFlux) {
  // Before the first sample every frame repeats frame 0, so within the edge
  // frames a frame equals the one lag frames earlier.
  const Hpss h = run({testsig::sine(24000, 1000.0, 0.3, 24000.0)}, HpssMode::Full);
  // Frame 94 of 188, far from both ends, where the tone starts and stops abruptly.
  const std::size_t mid = h.frames / 2;
  for (std::size_t i = 0; i < 6; ++i) EXPECT_LT(h.series(i)[mid], 1e-3f) << i;
}

TEST(Hpss, ClicksArePercussiveAndAToneIsHarmonic) {
  const double rate = 24000.0;
  const std::size_t len = 48000;
  const Hpss tone = run({testsig::sine(len, 1500.0, 0.3, rate)}, HpssMode::Full);
  const Hpss click = run({testsig::clicks(len, 3000, 6000, 0.9f)}, HpssMode::Full);

  double tone_perc = 0, tone_harm = 0;
  // Leaves out 20 frames at each end, well beyond the 6 frames that the time median reaches to
  // either side.
  for (std::size_t t = 20; t + 20 < tone.frames; ++t) {
    tone_perc += tone.perc_1k_3k[t];
    tone_harm += tone.level_180_3600[t];
  }
  EXPECT_LT(tone_perc, 0.01 * tone_harm) << "a steady tone has next to no percussive part";
  EXPECT_GT(tone.harm_180_3600[tone.frames / 2], 0.9f * tone.level_180_3600[tone.frames / 2]);

  for (std::size_t at = 3000; at + 1000 < len; at += 6000) {
    // Click 3000 falls at 23.4 hops, so f is 23. The maximum over three frames allows for clicks
    // that do not fall on a frame centre.
    const std::size_t f = at / click.hop;  // the frame centred on the click
    const std::size_t lo = f - 1, hi = f + 1;
    float perc = 0, harm = 0, flux = 0;
    for (std::size_t t = lo; t <= hi; ++t) {
      perc = std::max(perc, click.perc_1k_3k[t]);
      harm = std::max(harm, click.harm_180_3600[t]);
      flux = std::max(flux, click.flux_1k_3k[t]);
    }
    EXPECT_GT(perc, 5.0f * harm) << "click at " << at;
    EXPECT_GT(flux, 0.1f) << "onset strength at the click " << at;
    // Clicks are 6000 / 128, or about 47 frames apart, so f + 20 lies between two of them. For the
    // last click at 45000 it is frame 371 of 375.
    EXPECT_LT(click.flux_1k_3k[f + 20], 0.01f * flux) << "no onset between clicks";
    EXPECT_GT(click.perc_share_1k_8k[f], 0.9f);
  }
}

TEST(Hpss, DeterministicAcrossRunsAndThreads) {
  const Channels ch = {testsig::noise(30000, 0.3, 12), testsig::sine(30000, 300.0, 0.2, 24000.0)};
  const Hpss a = run(ch, HpssMode::Full);
  const Hpss b = run(ch, HpssMode::Full);
  EXPECT_TRUE(same_series(a, b));

  // Sized before the threads start, so each thread writes to its own element and no vector growth
  // moves it.
  std::vector<Hpss> results(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = run(ch, HpssMode::Full); });
  }
  for (std::thread& t : threads) t.join();
  for (const Hpss& r : results) EXPECT_TRUE(same_series(a, r)) << "concurrent runs share the 1024 plan";
}

}  // namespace
}  // namespace qvsound::hpss
