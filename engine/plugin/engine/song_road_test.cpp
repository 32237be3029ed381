// A song's first road through the whole system: a generated drum loop
// written as a WAV file, analysed by a background job into the song cache,
// asked about through the song queries, bound to a threshold stack whose
// threshold follows the kick and whose move cuts the picture on the snare,
// and rendered through the exported functions on a kick, between the drums
// and on a snare.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "plugin/engine/quorvel_engine.h"
#include "plugin/jobs/quorvel_jobs.h"
#include "sound/analysis/song_fixtures.h"
#include "voice_testing.h"

namespace {

namespace fs = std::filesystem;

std::atomic<int> heard{0};
// The user pointer is ignored, so a null one works as well. The counter is atomic because a
// background job may call from another thread.
void on_job(void*) { heard += 1; }

TEST(SongRoad, AnalysedSongDrivesAReactionAndAMove) {
  // The process id keeps test processes running side by side apart, and the removal below clears a
  // folder left behind under the same id.
  const fs::path home = fs::temp_directory_path() / ("qv_song_road_" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);

  // At 120 beats a minute a beat lasts 0.5 s; the time offsets used in the renders further down
  // depend on this tempo.
  qvsound::test::SongSpec spec;
  spec.seconds = 8.0;
  spec.bpm = 120.0;
  const qvsound::test::Song song = qvsound::test::make_song(spec);
  ASSERT_TRUE(song.error.empty()) << song.error;
  std::vector<float> interleaved;
  // Turns separate channels into frames: first sample of each channel, then the second of each,
  // and so on. The file is written as two channels, so the song must have exactly two of equal
  // length.
  for (size_t i = 0; i < song.channels[0].size(); ++i)
    for (const auto& ch : song.channels) interleaved.push_back(ch[i]);
  const std::string wav = (home / "Drum Loop.wav").string();
  qvvoice::testing::write_bytes(wav, qvvoice::testing::wav_f32(static_cast<uint32_t>(song.rate), 2, interleaved));

  char analysis[4096];
  const char* settings = "{\"release\":180}";
  // Fills the path that the job writes to and that every later song query and the stack's
  // analysisPath read from.
  ASSERT_GT(qv_song_cache_path(wav.c_str(), settings, analysis, sizeof analysis), 0) << qv_song_error();
  const int32_t job = qv_song_analyze_start(wav.c_str(), settings, analysis, &on_job, &heard);
  ASSERT_GE(job, 1) << qv_song_error();
  int32_t state = 0;
  char text[4096];
  // State 0 means still running. The loop waits at most 6000 x 20 ms, two minutes, and after a
  // timeout the state is still 0, so the assertion below fails instead of hanging.
  for (int i = 0; i < 6000 && (state = qv_song_analyze_state(job, nullptr, text, sizeof text)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(state, 1) << text;
  EXPECT_EQ(std::string(text), analysis);
  EXPECT_GT(heard.load(), 5) << "progress steps while the song decodes and its stages finish, and the end";
  // Leaves with the same user pointer that was given at the start.
  qv_song_analyze_leave(job, &heard);

  int32_t kicks = 0, snares = 0;
  ASSERT_EQ(qv_song_counts(analysis, &kicks, &snares), 0) << qv_song_error();
  EXPECT_NEAR(kicks, static_cast<int>(song.kicks.size()), 1);
  EXPECT_NEAR(snares, static_cast<int>(song.snares.size()), 1);
  EXPECT_NEAR(qv_song_duration(analysis), spec.seconds, 0.02);
  EXPECT_EQ(qv_song_voice_share(analysis), -2.0);

  // Room for five lanes of 16 columns and for 64 hits of three floats each. Of a hit, the first
  // float is read as its time in seconds and the third as its kind, where 0 picks out the kicks.
  std::vector<float> lanes(5 * 16), hits(3 * 64);
  const int32_t n = qv_song_lanes(analysis, 16, lanes.data(), 64, hits.data(), 0.0, spec.seconds, 1.0);
  ASSERT_GT(n, 0) << qv_song_error();
  std::vector<double> kick_times;
  for (int32_t i = 0; i < n; ++i)
    if (hits[static_cast<size_t>(i) * 3 + 2] == 0.0f) kick_times.push_back(hits[static_cast<size_t>(i) * 3]);
  // The renders below start from the third kick, so a shorter list must stop the test here.
  ASSERT_GE(kick_times.size(), 4u);
  for (double t : kick_times) {
    // Each detected kick must lie within 30 ms of a generated one. This catches misplaced kicks,
    // while missed ones show up in the count compared above.
    double nearest = 1e9;
    for (double truth : song.kicks) nearest = std::min(nearest, std::fabs(truth - t));
    EXPECT_LT(nearest, 0.03) << "a detected kick at " << t;
  }

  QvEngine* engine = qv_engine_new();
  ASSERT_NE(engine, nullptr);
  // With the tone map off, the threshold's two colours reach the output unchanged, and with dither
  // off a flat grey falls wholly on one side. The binding drives the threshold from 0.5 towards 1
  // on a kick.
  const std::string stack = std::string(R"({"doc": {"tonemap": {"enabled": false}},
    "sound": {"analysisPath": ")") + analysis + R"(", "fps": 30, "origin": 0, "sensitivity": 1, "offset": 0, "rate": 1},
    "steps": [{"id": "threshold", "uid": "L1", "params": {"dither": false, "threshold": 0.5,
      "moves": [{"id": "m1", "area": "whole", "sig": "snare", "field": "sonar", "mark": "cut",
                 "lowIntensity": 0, "intensity": 0.5}]},
      "sound": {"on": true, "amount": 1},
      "bindings": [{"uid": "b1", "target": {"scope": "fx", "path": ["params", "threshold"]}, "src": "kick",
                    "mode": "follow", "atk": 0, "rel": 10, "to": 1, "low": 0, "high": 1}]}]})";
  ASSERT_EQ(qv_engine_set(engine, stack.c_str()), 0) << qv_engine_last_error(engine);

  // A display-encoded 0.9 is linear 0.787, which the threshold's contrast of
  // 12 % lifts to 0.821: above the resting threshold, below a kick's.
  const uint32_t w = 4, h = 4;
  std::vector<float> grey(w * h * 4, 0.9f);
  // The fill above also set alpha to 0.9; every fourth float, from index 3 on, is put back to
  // opaque.
  for (size_t i = 3; i < grey.size(); i += 4) grey[i] = 1.0f;
  auto render = [&](double seconds) {
    // A failed render leaves -1 in place, which matches neither ink nor paper.
    std::vector<float> out(grey.size(), -1.0f);
    EXPECT_EQ(qv_engine_render_rgba32f(engine, grey.data(), w * 16, out.data(), w * 16, w, h, 0, 0, seconds), 0)
        << qv_engine_last_error(engine);
    return out;
  };
  // Ink is 0x11 / 255, paper 0xfb / 255 (red channel of "#fbfaf4").
  const float ink = 17.0f / 255.0f, paper = 251.0f / 255.0f;
  // Compares red only. The tolerance of 0.002 is about half of one 8-bit step (1 / 255 is about
  // 0.0039), so neighbouring levels are told apart.
  auto count = [](const std::vector<float>& px, float value) {
    int n = 0;
    for (size_t i = 0; i < px.size(); i += 4) n += std::fabs(px[i] - value) < 2e-3f;
    return n;
  };
  const double kick = kick_times[2];
  // Finds the first generated snare after the kick. If there is none the start value stays, and
  // the distance check below fails.
  double snare = 1e9;
  for (double t : song.snares)
    if (t > kick && t < snare) snare = t;
  ASSERT_LT(snare - kick, 0.6) << "a snare follows the kick";

  const auto on = render(kick + 0.02);
  // A beat lasts 0.5 s, so 0.3 s after the kick is still short of the next beat.
  const auto between = render(kick + 0.3);
  const auto on_snare = render(snare + 0.04);
  // The picture is 4 x 4, so 16 means every pixel. The grey of 0.821 turns to ink once the
  // threshold is above it and to paper at 0.5.
  EXPECT_EQ(count(on, ink), 16) << "the kick raises the threshold above the grey at " << kick;
  EXPECT_EQ(count(between, paper), 16) << "between the drums the threshold is back at 0.5 and the move is quiet";
  const int cut = count(on_snare, ink);
  EXPECT_GT(cut, 0) << "the snare's move cuts part of the picture";
  EXPECT_LT(cut, 16) << "the sonar rings cut only part of it";
  // Every pixel is one of the two colours, so the cut swaps ink and paper without blending them.
  EXPECT_EQ(count(on_snare, ink) + count(on_snare, paper), 16);
  // Two beats, 1 s, after the first kick, with the same 0.02 s delay as the first render.
  EXPECT_EQ(count(render(kick + 1.02), ink), 16) << "the next kick";
  EXPECT_EQ(render(kick + 0.02), on) << "an earlier time renders the same frame again";
  EXPECT_EQ(render(snare + 0.04), on_snare);
  qv_engine_free(engine);
  fs::remove_all(home);
}

TEST(SongRoad, VoiceHelperIsFoundBesideTheLibrary) {
  const fs::path home = fs::temp_directory_path() / ("qv_voice_road_" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  // The model download can only reach a closed loopback port.
  for (const char* proxy : {"ALL_PROXY", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
    ::setenv(proxy, "http://127.0.0.1:9", 1);
  ::unsetenv("NO_PROXY");
  ::unsetenv("no_proxy");
  const std::string song = (home / "tone.wav").string();
  // One second of mono sound at a constant level of 0.1; the job is expected to end before any
  // voice result matters.
  qvvoice::testing::write_bytes(song, qvvoice::testing::wav_f32(22050, 1, std::vector<float>(22050, 0.1f)));
  // The new home folder holds no model, so the job has to face the download.
  EXPECT_EQ(qv_voice_model_here(), 0);
  const int32_t id = qv_voice_start(song.c_str(), &on_job, nullptr);
  ASSERT_GE(id, 1) << qv_voice_error();
  int32_t state = 0;
  // Starting at -1 shows whether the state call wrote the values, as both expected results are 0
  // or above.
  double first = -1, second = -1;
  char text[4096] = "";
  // States below 4 count as unfinished; the wait is at most 3000 x 20 ms, one minute.
  for (int i = 0; i < 3000 && (state = qv_voice_state(id, &first, &second, text, sizeof text)) < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // State 5 is the failed end, and the text then holds the reason.
  EXPECT_EQ(state, 5) << text;
  // The helper ran: a build with the model's digest fails the download, one
  // without says so before trying.
  const std::string said(text);
  // A match at position 0 means the text starts with "download".
  if (said.rfind("download", 0) == 0) {
    EXPECT_EQ(first, 1.0) << "a failed download";
  } else {
    EXPECT_EQ(said, "the voice model cannot be checked: this build carries no model digest (set QV_VOICE_MODEL_SHA256)");
    EXPECT_EQ(first, 0.0);
  }
  qv_voice_leave(id, nullptr);
  // Once left, the job's id is no longer known and the query gives -1, here with null for every
  // output.
  EXPECT_EQ(qv_voice_state(id, nullptr, nullptr, nullptr, 0), -1);
  fs::remove_all(home);
}

}  // namespace
