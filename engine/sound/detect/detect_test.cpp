#include "sound/detect/detect.h"
#include "sound/detect/steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qvsound {
namespace {

constexpr double kDt = 0.01;

// Features of `frames` silent frames at 10 ms.
detector::Features silent(std::size_t frames) {
  detector::Features f;
  for (auto& b : f.bands) b.assign(frames, 0.0f);
  f.peak.assign(frames, 0.0f);
  f.rms.assign(frames, 0.0f);
  f.frame_seconds = kDt;
  f.duration_seconds = static_cast<double>(frames) * kDt;
  return f;
}

// A kick-like pulse on band 0: rises over two frames from frame `f`, then
// decays within about 80 ms.
void add_pulse(std::vector<float>& band, std::size_t f, float height) {
  const float shape[] = {0.0f, 0.6f, 1.0f, 0.6f, 0.35f, 0.2f, 0.1f, 0.05f};
  for (std::size_t k = 0; k < std::size(shape) && f + k < band.size(); ++k) {
    band[f + k] = std::max(band[f + k], shape[k] * height);
  }
}

qv::Result<Detected> run(const detector::Features& f, const Hpss* hpss = nullptr,
                         detector::Config config = {}) {
  return detect_features(f, Spectral{}, Bursts{}, hpss, config);
}

TEST(DetectFeatures, TooShortOrSilentGivesNoHits) {
  struct Row {
    std::size_t frames;
    const char* why;
  } rows[] = {
      {0, "no frames"},
      {1, "one frame is never a peak"},
      {2, "two frames: the first and last are never peaks"},
      {500, "five seconds of silence"},
  };
  for (const Row& r : rows) {
    const qv::Result<Detected> d = run(silent(r.frames));
    ASSERT_TRUE(d.ok()) << r.why << ": " << d.message();
    EXPECT_TRUE(d->kicks.empty()) << r.why;
    EXPECT_TRUE(d->snares.empty()) << r.why;
    ASSERT_EQ(d->bass.size(), r.frames) << "one bass value per envelope frame: " << r.why;
    for (float v : d->bass) EXPECT_EQ(v, 0.0f) << "silence gives 0: " << r.why;
  }
}

TEST(DetectFeatures, ClearKicksAreLowBandPulsesAtTheirOnsetFrames) {
  detector::Features f = silent(600);
  const std::vector<std::size_t> onsets{50, 110, 170, 230, 290, 350, 410, 470, 530};
  for (std::size_t o : onsets) add_pulse(f.bands[0], o, 1.0f);
  const qv::Result<Detected> d = run(f);
  ASSERT_TRUE(d.ok()) << d.message();
  ASSERT_EQ(d->kicks.size(), onsets.size());
  for (std::size_t k = 0; k < onsets.size(); ++k) {
    const Hit& h = d->kicks[k];
    EXPECT_NEAR(h.time, static_cast<double>(onsets[k]) * kDt, 1e-12) << "a low-band hit sits on its onset frame";
    EXPECT_EQ(h.reason, "low-band pulse") << "band 0 is quiet between kicks: the clear-kick path";
    EXPECT_EQ(h.frame, onsets[k] + 2) << "the frame is the peak";
    EXPECT_NEAR(h.lag, 0.02, 1e-12) << "two frames from the onset to 75 % of the rise";
    EXPECT_FALSE(h.body_ms.has_value()) << "kicks never carry a body width";
  }
  EXPECT_TRUE(d->snares.empty());
  for (std::size_t k = 1; k < d->kicks.size(); ++k) EXPECT_LT(d->kicks[k - 1].time, d->kicks[k].time);
}

TEST(DetectFeatures, KickSensitivityMovesTheStrengthGate) {
  // One loud and one quarter-height pulse per second. The block level is the
  // 99th percentile, 0.6 here, so the weaker pulses reach a strength of about
  // 0.42: above the threshold 0.1 of sensitivity 1, below the 0.55 of
  // sensitivity 0.
  detector::Features f = silent(600);
  for (std::size_t o = 50; o + 10 < 600; o += 100) add_pulse(f.bands[0], o, 1.0f);
  for (std::size_t o = 100; o + 10 < 600; o += 100) add_pulse(f.bands[0], o, 0.25f);
  struct Row {
    double sensitivity;
    std::size_t kicks;
    const char* why;
  } rows[] = {
      {0.0, 6, "threshold 0.55 keeps only the loud pulses"},
      {1.0, 11, "threshold 0.1 keeps the weaker ones too"},
  };
  for (const Row& r : rows) {
    detector::Config config;
    config.kick_sensitivity = r.sensitivity;
    const qv::Result<Detected> d = run(f, nullptr, config);
    ASSERT_TRUE(d.ok()) << d.message();
    EXPECT_EQ(d->kicks.size(), r.kicks) << r.why;
  }
}

TEST(DetectFeatures, SeparationOfFewerThanFiveFramesIsNotUsed) {
  detector::Features f = silent(400);
  for (std::size_t o = 40; o + 10 < 400; o += 50) add_pulse(f.bands[0], o, 1.0f);
  for (auto& v : f.bands[0]) v += 0.0f;
  Hpss tiny;
  tiny.frames = 4;
  tiny.frame_seconds = 0.005;
  for (std::size_t i = 0; i < Hpss::series_count; ++i) tiny.series(i).assign(4, 1.0f);
  const qv::Result<Detected> without = run(f);
  const qv::Result<Detected> with_tiny = run(f, &tiny);
  ASSERT_TRUE(without.ok() && with_tiny.ok());
  ASSERT_EQ(without->kicks.size(), with_tiny->kicks.size());
  for (std::size_t k = 0; k < without->kicks.size(); ++k) {
    EXPECT_EQ(without->kicks[k].time, with_tiny->kicks[k].time);
  }
  EXPECT_EQ(without->bass, with_tiny->bass) << "the bass lane comes from band 0 in both";
}

TEST(DetectFeatures, BassLaneWithoutSeparationFollowsBandZero) {
  // A steady band-0 level: the lane rises towards 1 with the 60-ms attack.
  detector::Features f = silent(300);
  for (auto& v : f.bands[0]) v = 0.5f;
  const qv::Result<Detected> d = run(f);
  ASSERT_TRUE(d.ok());
  ASSERT_EQ(d->bass.size(), 300u);
  EXPECT_NEAR(d->bass[0], 1.0 - std::exp(-0.01 / 0.06), 1e-6) << "first step of the attack";
  EXPECT_GT(d->bass[299], 0.999f);
  for (std::size_t t = 1; t < d->bass.size(); ++t) EXPECT_GE(d->bass[t], d->bass[t - 1]);
}

TEST(DetectFeatures, BrokenInputsAreInternalErrors) {
  struct Row {
    detector::Features features;
    const char* message;
  };
  std::vector<Row> rows;
  {
    detector::Features f = silent(100);
    f.bands[3].resize(99);
    rows.push_back({f, "band envelope 3 has 99 frames, not 100"});
  }
  {
    detector::Features f = silent(100);
    f.rms.resize(50);
    rows.push_back({f, "peak (100) and rms (50) frames differ from 100 band frames"});
  }
  for (const Row& r : rows) {
    const qv::Result<Detected> d = run(r.features);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().kind, qv::ErrorKind::internal);
    EXPECT_EQ(d.message(), r.message);
  }
  Hpss broken;
  broken.frames = 10;
  broken.frame_seconds = 0.005;
  for (std::size_t i = 0; i < Hpss::series_count; ++i) broken.series(i).assign(10, 0.0f);
  broken.level.resize(9);
  const qv::Result<Detected> d = run(silent(100), &broken);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.message(), "separation series 22 has 9 frames, not 10");
}

TEST(BandHitPicker, PeakPlateauAndOnsetRules) {
  // Each row: one pulse shape on one band, where the hit lands.
  struct Row {
    std::size_t band;
    std::vector<float> shape;  // from the onset frame 100
    std::size_t frame;         // expected peak frame
    double time;               // expected hit time
    const char* why;
  } rows[] = {
      {0, {0.0f, 0.6f, 1.0f, 0.6f, 0.3f, 0.1f}, 102, 1.00, "low band: the time is the onset frame"},
      {0, {0.0f, 0.6f, 1.0f, 1.0f, 0.5f, 0.2f, 0.05f}, 103, 1.00, "plateau: only the later equal value is a peak"},
      {1, {0.0f, 0.6f, 1.0f, 0.6f, 0.3f, 0.1f}, 102, 1.01, "mid band: one frame after the onset"},
  };
  for (const Row& r : rows) {
    detector::Features f = silent(300);
    for (std::size_t k = 0; k < r.shape.size(); ++k) f.bands[r.band][100 + k] = r.shape[k];
    const qv::Result<Detected> d = run(f);
    ASSERT_TRUE(d.ok()) << d.message();
    // The candidate lists carry the picker's hits at threshold 0.08.
    const std::vector<Candidate>& c = r.band == 0 ? d->kick_candidates : d->snare_candidates;
    ASSERT_EQ(c.size(), 1u) << r.why;
    EXPECT_NEAR(c[0].time, r.time, 1e-12) << r.why;
    if (r.band == 0) {
      ASSERT_EQ(d->kicks.size(), 1u) << r.why;
      EXPECT_EQ(d->kicks[0].frame, r.frame) << r.why;
    }
  }
}

TEST(BandHitPicker, LowBandHitTakesItsLeadInTime) {
  // A at 1.00 s (height 0.9) and B at 1.08 s (height 1.0): B is the more
  // confident, A is at least 80 % as confident and less than 0.12 s
  // earlier, so the kept hit is B's with A's time. A loud pulse at 0.3 s
  // sets the block level so that the confidences stay below 1.
  detector::Features f = silent(300);
  add_pulse(f.bands[0], 28, 2.0f);
  add_pulse(f.bands[0], 100, 0.9f);
  add_pulse(f.bands[0], 108, 1.0f);
  const qv::Result<Detected> d = run(f);
  ASSERT_TRUE(d.ok()) << d.message();
  ASSERT_EQ(d->kicks.size(), 2u);
  EXPECT_NEAR(d->kicks[0].time, 0.28, 1e-12);
  EXPECT_EQ(d->kicks[1].frame, 110u) << "B's peak";
  EXPECT_NEAR(d->kicks[1].time, 1.00, 1e-12) << "A's onset";
}

TEST(BandHitPicker, SustainedLowNoteNeedsATransientInBandSix) {
  // Band 0 jumps and holds (a bass note): no quarter-rise drop within
  // 100 ms. It is a kick only when band 6 shows a sharp transient with it.
  auto features = [](bool transient) {
    detector::Features f = silent(300);
    std::vector<float>& e0 = f.bands[0];
    e0[101] = 0.6f;
    e0[102] = 1.0f;
    for (std::size_t k = 103; k < 115; ++k) e0[k] = 0.9f;
    for (std::size_t k = 115; k < 131; ++k) e0[k] = 0.3f;
    if (transient) {
      const float g[] = {0.0f, 0.5f, 1.0f, 0.4f, 0.1f};
      for (std::size_t k = 0; k < std::size(g); ++k) f.bands[6][100 + k] = g[k];
    }
    return f;
  };
  struct Row {
    bool transient;
    std::size_t kicks;
    const char* why;
  } rows[] = {
      {false, 0, "a swelling note alone is not a kick"},
      {true, 1, "band 6 peaks and halves within 100 ms, band 0 falls by a quarter within 250 ms"},
  };
  for (const Row& r : rows) {
    const qv::Result<Detected> d = run(features(r.transient));
    ASSERT_TRUE(d.ok()) << d.message();
    EXPECT_EQ(d->kicks.size(), r.kicks) << r.why;
  }
}

// The picker alone on one band of `f`, at the given threshold.
std::vector<Hit> pick(const detector::Features& f, std::size_t band, double threshold, const Hpss* hpss = nullptr) {
  const detect::Context c = detect::make_context(f, Spectral{}, hpss, detector::Config{});
  return detect::pick_hits(c, band, threshold);
}

TEST(BandHitPicker, AttackGateLimitsTheLagPerBandKind) {
  // Silence, `hold` frames at half height from frame 101, then the peak and
  // a quick fall: the walk back from the peak meets the half-height frames
  // (neither high nor low) and ends on frame 100, so the lag is
  // (hold + 1) frames. The limit is 0.07 s on a mid band and
  // 0.04 + 0.08 x 0.55 = 0.084 s on a low band.
  struct Row {
    std::size_t band;
    std::size_t hold;
    bool kept;
  } rows[] = {
      {1, 6, true}, {1, 7, false}, {0, 7, true}, {0, 8, false},
  };
  for (const Row& r : rows) {
    detector::Features f = silent(300);
    std::vector<float>& e = f.bands[r.band];
    for (std::size_t k = 0; k < r.hold; ++k) e[101 + k] = 0.5f;
    const std::size_t peak = 101 + r.hold;
    const float fall[] = {1.0f, 0.4f, 0.1f, 0.02f};
    for (std::size_t k = 0; k < std::size(fall); ++k) e[peak + k] = fall[k];
    const std::vector<Hit> hits = pick(f, r.band, 0.08);
    ASSERT_EQ(hits.size(), r.kept ? 1u : 0u) << "band " << r.band << ", lag " << (r.hold + 1) * kDt;
    if (!r.kept) continue;
    EXPECT_EQ(*hits[0].frame, peak);
    EXPECT_NEAR(hits[0].lag, static_cast<double>(r.hold + 1) * kDt, 1e-12) << "from the onset to the peak";
  }
}

TEST(BandHitPicker, CompanionTestDropsAQuieterLowPeakSoonAfterALouderOne) {
  // A at 1.00 s (height 1); B later, with or without a body-band pulse
  // under it. Without body activity B goes when A is louder and at most
  // 0.3 s before it.
  struct Row {
    std::size_t b_frame;
    float b_height;
    bool body;
    std::size_t kicks;
    const char* why;
  } rows[] = {
      {120, 0.8f, false, 1, "quieter, 0.2 s after the louder"},
      {120, 0.8f, true, 2, "the body band answers under it"},
      {120, 1.2f, false, 2, "louder than the one before"},
      {135, 0.8f, false, 2, "more than 0.3 s after the louder"},
  };
  for (const Row& r : rows) {
    detector::Features f = silent(300);
    add_pulse(f.bands[0], 100, 1.0f);
    add_pulse(f.bands[0], r.b_frame, r.b_height);
    if (r.body) add_pulse(f.bands[1], r.b_frame, 1.0f);
    const std::vector<Hit> hits = pick(f, 0, 0.08);
    ASSERT_EQ(hits.size(), r.kicks) << r.why;
    EXPECT_EQ(*hits[0].frame, 102u) << r.why;
    if (r.kicks == 2) {
      EXPECT_EQ(*hits[1].frame, r.b_frame + 2) << r.why;
    }
  }
}

TEST(BandHitPicker, PercussionCheckOnTheSeparation) {
  // One low-band pulse peaking at frame 102 and a separation on the same
  // 10-ms grid. Frames 200 ... 229 hold both low percussion series at 1,
  // which sets the reference (98th percentile of their hypot) to sqrt 2 and
  // both 95th percentiles to 1. Around the pulse the series take the row's
  // values; the loud branch needs W >= sqrt 2 x (0.52 - 0.16 x 0.55).
  struct Row {
    float p30_100, p80_220, p150_350, level;
    bool kept;
    const char* why;
  } rows[] = {
      {1.0f, 1.0f, 1.0f, 1.0f, true, "loud: the low percussion stands over 150-350 Hz"},
      {1.0f, 1.0f, 4.0f, 1.0f, true, "loud: under 150-350 Hz but with its sub"},
      {0.3f, 1.2f, 4.0f, 1.0f, false, "loud: under 150-350 Hz and little sub"},
      {0.3f, 0.4f, 0.5f, 1.0f, true, "quiet: half the level and twice 150-350 Hz"},
      {0.3f, 0.4f, 0.5f, 1.25f, false, "quiet: 0.4 of the level with little 80-220 Hz"},
      {0.3f, 0.4f, 0.6f, 1.0f, false, "quiet: under 0.92 of 150-350 Hz"},
      {0.3f, 0.4f, 0.5f, 2.0f, false, "quiet: a quarter of the level"},
  };
  detector::Features f = silent(300);
  add_pulse(f.bands[0], 100, 1.0f);
  ASSERT_EQ(pick(f, 0, 0.08).size(), 1u) << "the pulse alone is a hit";
  for (const Row& r : rows) {
    Hpss hp;
    hp.frames = 300;
    hp.frame_seconds = kDt;
    for (std::size_t i = 0; i < Hpss::series_count; ++i) hp.series(i).assign(300, 0.0f);
    for (std::size_t k = 200; k < 230; ++k) hp.perc_30_100[k] = hp.perc_80_220[k] = 1.0f;
    for (std::size_t k = 80; k < 125; ++k) {
      hp.perc_30_100[k] = r.p30_100;
      hp.perc_80_220[k] = r.p80_220;
      hp.perc_150_350[k] = r.p150_350;
      hp.level[k] = r.level;
    }
    EXPECT_EQ(pick(f, 0, 0.08, &hp).size(), r.kept ? 1u : 0u) << r.why;
  }
}

TEST(BassLane, SeparationSourceIsTheHarmonicBass) {
  // With a separation in use and no kicks, the lane is the harmonic bass
  // series rising with the 55-ms attack (band 0 is silent).
  detector::Features f = silent(200);
  Hpss hp;
  hp.frames = 400;
  hp.frame_seconds = 0.005;
  for (std::size_t i = 0; i < Hpss::series_count; ++i) hp.series(i).assign(400, 0.0f);
  hp.harm_30_250.assign(400, 0.5f);
  const qv::Result<Detected> d = run(f, &hp);
  ASSERT_TRUE(d.ok()) << d.message();
  ASSERT_EQ(d->bass.size(), 200u) << "one value per envelope frame, not per separation frame";
  EXPECT_NEAR(d->bass[0], 1.0 - std::exp(-0.01 / 0.055), 1e-6);
  EXPECT_GT(d->bass[199], 0.999f);
}

// Features and spectral frames for the shape steps: band-1 pulses with a
// noise attack on band 3 and the same spectral rise at every onset.
struct ShapeSong {
  detector::Features features = silent(500);
  Spectral spectral;
  std::vector<double> times;  // band-1 hit times

  explicit ShapeSong(const std::vector<std::size_t>& onsets) {
    for (auto& b : spectral.bands) b.assign(1000, -100.0f);
    spectral.frame_seconds = 0.005;
    const float body[] = {0.0f, 0.6f, 1.0f, 0.6f, 0.3f, 0.1f};
    const float noise[] = {0.0f, 0.8f, 1.0f, 0.9f, 0.8f, 0.6f, 0.4f, 0.2f};
    for (std::size_t o : onsets) {
      for (std::size_t k = 0; k < std::size(body); ++k) features.bands[1][o + k] = body[k];
      for (std::size_t k = 0; k < std::size(noise); ++k) features.bands[3][o + k] = noise[k];
      const double t = static_cast<double>(o + 1) * kDt;
      times.push_back(t);
      const auto at = static_cast<std::size_t>(std::llround(t / 0.005));
      for (auto& b : spectral.bands) {
        for (std::size_t j = at; j < at + 8; ++j) b[j] = -40.0f;
      }
    }
  }
};

Hit hit_at(double time) {
  Hit h;
  h.time = time;
  h.strength = 0.8;
  h.confidence = 0.8;
  h.reason = "mid-band + noise onset";
  return h;
}

TEST(DarkSnares, OnsetsShapedLikeTheSnaresAreAdded) {
  const ShapeSong song({50, 100, 150, 200, 250, 300, 350, 400});
  const detect::Context c = detect::make_context(song.features, song.spectral, nullptr, detector::Config{});
  struct Row {
    std::vector<double> snares;
    std::vector<double> added;
    const char* why;
  } rows[] = {
      {{song.times[0], song.times[1], song.times[2]}, {}, "three onsets next to snares: fewer than 4 anchors"},
      {{song.times[0], song.times[1], song.times[2], song.times[3], song.times[4] - 0.03},
       {song.times[5], song.times[6], song.times[7]},
       "five anchors; onset 4 lies 30 ms from a snare and is never added"},
  };
  for (const Row& r : rows) {
    std::vector<Hit> snares;
    for (double t : r.snares) snares.push_back(hit_at(t));
    const std::vector<Hit> added = detect::recover_dark_snares(c, snares, {});
    ASSERT_EQ(added.size(), r.added.size()) << r.why;
    for (std::size_t i = 0; i < added.size(); ++i) {
      EXPECT_NEAR(added[i].time, r.added[i], 1e-12) << r.why;
      EXPECT_EQ(added[i].reason, "matching snare shell and noise");
      ASSERT_TRUE(added[i].body_ms.has_value());
      EXPECT_GE(*added[i].body_ms, 20.0) << "the noise attack's width";
      EXPECT_NEAR(added[i].lag, 0.02, 1e-12) << "the picker's lag is kept";
    }
  }
  // A kick 50 ms from an onset keeps it out.
  std::vector<Hit> snares;
  for (std::size_t i = 0; i < 5; ++i) snares.push_back(hit_at(song.times[i]));
  const std::vector<Hit> kicks{hit_at(song.times[6] + 0.05)};
  const std::vector<Hit> added = detect::recover_dark_snares(c, snares, kicks);
  ASSERT_EQ(added.size(), 2u);
  EXPECT_NEAR(added[0].time, song.times[5], 1e-12);
  EXPECT_NEAR(added[1].time, song.times[7], 1e-12);
}

TEST(Candidates, AcceptedHitsFirstThenFarEnoughOnsets) {
  const ShapeSong song({100, 200});
  const detect::Context c = detect::make_context(song.features, song.spectral, nullptr, detector::Config{});
  // 30 ms from the first onset, 50 ms from the second.
  const std::vector<Hit> accepted{hit_at(song.times[0] - 0.03), hit_at(song.times[1] - 0.05)};
  const std::vector<Candidate> cands = detect::detection_candidates(c, accepted, candidate_kind_snare);
  const double expected[] = {song.times[0] - 0.03, song.times[1] - 0.05, song.times[1]};
  ASSERT_EQ(cands.size(), std::size(expected));
  for (std::size_t i = 0; i < cands.size(); ++i) {
    EXPECT_NEAR(cands[i].time, expected[i], 1e-12);
    EXPECT_EQ(cands[i].shape.size(), 13u);
  }
}

TEST(Candidates, KickOnsetsOfHigherBandsYieldToBandZero) {
  detector::Features f = silent(400);
  add_pulse(f.bands[0], 100, 1.0f);
  add_pulse(f.bands[4], 103, 1.0f);
  add_pulse(f.bands[4], 250, 1.0f);
  Spectral spectral;
  for (auto& b : spectral.bands) b.assign(800, -100.0f);
  spectral.frame_seconds = 0.005;
  const detect::Context c = detect::make_context(f, spectral, nullptr, detector::Config{});
  const std::vector<Candidate> cands = detect::detection_candidates(c, {}, candidate_kind_kick);
  ASSERT_EQ(cands.size(), 2u) << "the band-4 onset 30 ms after the band-0 one is left out";
  EXPECT_NEAR(cands[0].time, 1.00, 1e-12);
  EXPECT_NEAR(cands[1].time, 2.50, 1e-12);
}

TEST(Kicks, RefinementMovesOntoThePercussivePeak) {
  // One clear kick with onset at 1.00 s and a single spike of the kick
  // curve (half the 30-100 Hz plus half the 80-220 Hz flux) on 1-ms frames.
  struct Row {
    std::size_t spike_frame;
    float spike;
    double time;
    const char* why;
  } rows[] = {
      {1009, 1.0f, 1.009, "9 ms away: moved"},
      {1007, 1.0f, 1.000, "7 ms away: kept (a move needs 8 ms)"},
      {990, 1.0f, 0.990, "10 ms before: moved earlier"},
      {1009, 0.04f, 1.000, "a peak below 0.05 moves nothing"},
  };
  for (const Row& r : rows) {
    detector::Features f = silent(300);
    add_pulse(f.bands[0], 100, 1.0f);
    Hpss hp;
    hp.frames = 3000;
    hp.frame_seconds = 0.001;
    for (std::size_t i = 0; i < Hpss::series_count; ++i) hp.series(i).assign(hp.frames, 0.0f);
    hp.flux_30_100[r.spike_frame] = r.spike;
    hp.flux_80_220[r.spike_frame] = r.spike;
    const qv::Result<Detected> d = run(f, &hp);
    ASSERT_TRUE(d.ok()) << d.message();
    ASSERT_EQ(d->kicks.size(), 1u) << r.why;
    EXPECT_NEAR(d->kicks[0].time, r.time, 1e-12) << r.why;
  }
}

}  // namespace
}  // namespace qvsound
