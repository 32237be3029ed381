#include "sound/voicefx/voice_envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qvsound::voice {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// n frames; level 1 and the given probability over [from, to), else level 0.
VoiceFeatures features(std::size_t n, std::size_t from, std::size_t to, float probability, float level_out = 0.0f) {
  VoiceFeatures f;
  f.centre.assign(n, level_out);
  f.probability.assign(n, 0.0f);
  f.timbre_change.assign(n, 0.0f);
  f.motion.assign(n, 0.0f);
  for (std::size_t i = from; i < to; ++i) {
    f.centre[i] = 1.0f;
    f.probability[i] = probability;
  }
  f.step = 0.02;
  f.duration = static_cast<double>(n) * 0.02;
  return f;
}

TEST(VoiceEnvelope, EmptyFeatures) { EXPECT_TRUE(voice_envelope(VoiceFeatures{}, 0.55, 180, 0).empty()); }

TEST(VoiceEnvelope, ScoresBelowTheThresholdKeepItClosed) {
  const VoiceFeatures f = features(100, 20, 80, 0.2f);  // thr 0.3325 at the default sensitivity
  for (float v : voice_envelope(f, 0.55, 180, 0)) EXPECT_EQ(v, 0.0f);
}

TEST(VoiceEnvelope, OpensAtTheStartOfTheLoudStretch) {
  // Core from the seventh qualifying frame (26); the backward extension
  // reaches the start of the near stretch (20), which began within 0.7 s.
  const VoiceFeatures f = features(120, 20, 60, 1.0f);
  const std::vector<float> env = voice_envelope(f, 0.55, 180, 0);
  ASSERT_EQ(env.size(), 120u);
  EXPECT_EQ(env[19], 0.0f);
  EXPECT_NEAR(env[20], 1.0 - std::exp(-0.02 / 0.012), 1e-6) << "fast attack";
  EXPECT_GT(env[40], 0.99f);
  EXPECT_LT(env[70], env[60]) << "falls with the release after the voice";
}

TEST(VoiceEnvelope, LongNearStretchExtendsOnlySixFramesBack) {
  // Loud from frame 0, but qualifying only from frame 60: core from 66, the
  // near stretch began more than 0.7 s earlier, so frames 60 ... 65 are
  // reached by the 0.12-s hold and 59 is not.
  VoiceFeatures f = features(150, 0, 120, 0.0f);
  for (std::size_t i = 60; i < 120; ++i) f.probability[i] = 1.0f;
  const std::vector<float> env = voice_envelope(f, 0.55, 180, 0);
  EXPECT_EQ(env[59], 0.0f);
  EXPECT_GT(env[60], 0.5f);
}

TEST(VoiceEnvelope, ForwardHoldKeepsTenFrames) {
  // Qualifying until frame 40, loud (near) until 80: after the last core
  // frame the next ten frames stay voiced, the eleventh is not.
  VoiceFeatures f = features(120, 0, 80, 0.0f);
  for (std::size_t i = 10; i <= 40; ++i) f.probability[i] = 1.0f;
  const std::vector<float> env = voice_envelope(f, 0.55, 600, 0);
  EXPECT_GE(env[50], env[49]) << "frame 50: still voiced at full target";
  EXPECT_LT(env[51], env[50]) << "frame 51: released";
}

double decay_ratio(double release) {
  const VoiceFeatures f = features(200, 20, 60, 1.0f);
  const std::vector<float> env = voice_envelope(f, 0.55, release, 0);
  // Frame 70 onwards: target 0, the voiced hold is over.
  return static_cast<double>(env[81]) / static_cast<double>(env[80]);
}

TEST(VoiceEnvelope, ReleaseTable) {
  struct Row {
    double release, rel;
    const char* why;
  } rows[] = {
      {50, 0.06, "50 ms gives the floor 0.06"},
      {10, 0.06, "below 50 clamps to 50"},
      {600, 0.39, "600 ms gives 0.39"},
      {5000, 0.39, "above 600 clamps to 600"},
      {kNaN, 0.117, "non-finite behaves as 180"},
      {std::numeric_limits<double>::infinity(), 0.117, "infinity too"},
  };
  for (const Row& r : rows) EXPECT_NEAR(decay_ratio(r.release), std::exp(-0.02 / r.rel), 1e-5) << r.why;
}

TEST(VoiceEnvelope, SensitivityAndRejection) {
  struct Row {
    float probability;
    float motion;
    double sensitivity, rejection;
    bool opens;
    const char* why;
  } rows[] = {
      {0.2f, 0.0f, 1.0, 0.0, true, "sensitivity 1: thr 0.13"},
      {0.2f, 0.0f, 0.0, 0.0, false, "sensitivity 0: thr 0.58"},
      {0.6f, 0.0f, 0.0, 0.0, true, "0.6 passes 0.58"},
      {0.2f, 0.0f, kNaN, 0.0, false, "non-finite sensitivity is 0.55"},
      {0.2f, 0.0f, 5.0, 0.0, true, "sensitivity above 1 clamps to 1"},
      {1.0f, 1.0f, 0.55, 0.0, true, "rejection 0: the plain probability"},
      {1.0f, 1.0f, 0.55, 1.0, false, "rejection 1: steady timbre under motion scores 0.1"},
      {1.0f, 1.0f, 0.55, kNaN, true, "non-finite rejection is 0"},
  };
  for (const Row& r : rows) {
    VoiceFeatures f = features(100, 20, 80, r.probability);
    for (float& m : f.motion) m = r.motion;
    const std::vector<float> env = voice_envelope(f, r.sensitivity, 180, r.rejection);
    EXPECT_EQ(env[50] > 0.5f, r.opens) << r.why;
  }
}

TEST(VoiceEnvelope, QuietFramesAreNotCore) {
  // Level below the gate (8 % of the 95th percentile) never qualifies.
  VoiceFeatures f = features(100, 20, 80, 1.0f);
  for (std::size_t i = 20; i < 80; ++i) f.centre[i] = 0.05f;
  f.centre[95] = 1.0f;
  f.centre[96] = 1.0f;
  f.centre[97] = 1.0f;
  f.centre[98] = 1.0f;
  f.centre[99] = 1.0f;
  const std::vector<float> env = voice_envelope(f, 0.55, 180, 0);
  for (std::size_t i = 0; i < 95; ++i) EXPECT_EQ(env[i], 0.0f) << i;
}

}  // namespace
}  // namespace qvsound::voice
