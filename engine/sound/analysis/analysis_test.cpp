/*
 * Checks that the song analysis finds drums and voice where a synthesized song put them, and that
 * its result does not depend on how the work was split. Songs come from make_song with their true
 * hit times; prepare, prepare_file or prepare_song turns audio into a Prepared, and finish or
 * timeline_at turns that into lanes, events and a JSON document. The determinism tests compare
 * document text, or feature series bit by bit, across threads, worker counts and input paths. Two
 * static maps share songs and preparations between tests, so their entries must stay unchanged.
 * The last tests give compute_lanes and compute_events small hand-made inputs.
 */
#include "sound/analysis/analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <thread>

#include "sound/analysis/song_fixtures.h"
#include "sound/decode/decode.h"
#include "sound/decode/test_files.h"

namespace qvsound {
namespace {

// The separation's automatic mode, whatever machine runs the tests.
constexpr unsigned fixed_threads = 8;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Songs and their prepared analyses, made once per process.
const test::Song& song(const test::SongSpec& spec) {
  // The map has no lock. Tests fetch their song and preparation on the main thread before they
  // start threads of their own, and a new test has to do the same.
  static std::map<std::string, std::unique_ptr<test::Song>> songs;
  // Specs that agree in length, tempo, bass and voice share one entry, made from whichever came
  // first. The rate is not in the key, so a song at another rate has to come from make_song
  // directly, as in the 24 kHz test.
  const std::string key = std::to_string(spec.seconds) + "/" + std::to_string(spec.bpm) + "/" +
                          std::to_string(spec.bass) + std::to_string(spec.voice);
  auto& slot = songs[key];
  // A song that could not be made is kept too, with its error set and no channels. That is why
  // tests assert an empty error before they use the samples.
  if (!slot) slot = std::make_unique<test::Song>(test::make_song(spec));
  return *slot;
}

// Keeps the costly half of the analysis so that several tests can finish it with different
// settings. This works because finish and timeline_at can be called on a const Prepared; a test
// that needs a fresh preparation calls prepare itself.
const Prepared& prepared(const test::SongSpec& spec) {
  static std::map<std::string, std::unique_ptr<Prepared>> kept;
  const std::string key = std::to_string(spec.seconds) + "/" + std::to_string(spec.bpm) + "/" +
                          std::to_string(spec.bass) + std::to_string(spec.voice);
  auto& slot = kept[key];
  if (!slot) {
    const test::Song& s = song(spec);
    qv::Result<Prepared> p = prepare(std::span<const std::vector<float>>(s.channels), nlohmann::json::object(), s.rate, fixed_threads);
    if (p.ok()) slot = std::make_unique<Prepared>(std::move(p).value());
  }
  return *slot;
}

// Fraction of `truth` with a hit within `tolerance` seconds, and the number
// of hits far from every true time.
struct Match {
  double recall = 0.0;
  std::size_t extra = 0;
};

// With hits at 0.51 and 0.70, true times 0.5 and 1.0 and a tolerance of 0.03, one of two times is
// found, so recall is 0.5, and the hit at 0.70 makes extra 1.
Match match(const std::vector<Hit>& hits, const std::vector<double>& truth, double tolerance) {
  Match m;
  std::size_t found = 0;
  for (double t : truth) {
    for (const Hit& h : hits) {
      if (std::abs(h.time - t) <= tolerance) {
        ++found;
        // Stops at the first hit in reach, so a true time with two hits near it still counts once
        // and recall cannot pass 1.
        break;
      }
    }
  }
  for (const Hit& h : hits) {
    bool near = false;
    // The second pass goes from hits to true times. A doubled hit on one drum is therefore not
    // extra, because both copies lie near a true time.
    for (double t : truth) near = near || std::abs(h.time - t) <= tolerance;
    if (!near) ++m.extra;
  }
  // With no true times there is nothing to miss, so recall is 1 instead of 0/0; wrong hits still
  // show up in extra.
  m.recall = truth.empty() ? 1.0 : static_cast<double>(found) / static_cast<double>(truth.size());
  return m;
}

// Used in failure messages: the time and reason of the hits show which drum was missed or
// invented.
std::string times(const std::vector<Hit>& hits) {
  std::string out;
  for (const Hit& h : hits) out += std::to_string(h.time) + "(" + h.reason + ") ";
  return out;
}

// Recall and extra hits are bounded separately, so neither a detector that reports too much nor
// one that reports too little passes. At 120 bpm, 12 s hold 12 kicks: losing one gives 0.917 and
// passes, losing two gives 0.833 and fails. At 90 bpm there are 9, and losing one already fails
// with 0.889.
TEST(DrumLoop, KicksAndSnaresAreFoundAtTheirTimes) {
  struct Row {
    double bpm;
    bool bass;
    bool voice;
    const char* why;
  } rows[] = {
      {90, false, false, "slow loop, drums only"},
      {120, false, false, "medium loop, drums only"},
      {150, false, false, "fast loop, drums only"},
      {120, true, false, "bass under every kick"},
      {100, true, true, "bass and a voice over the loop"},
  };
  for (const Row& r : rows) {
    const test::SongSpec spec{12.0, r.bpm, r.bass, r.voice};
    const test::Song& s = song(spec);
    ASSERT_TRUE(s.error.empty()) << s.error;
    const qv::Result<Finished> f = prepared(spec).finish(Settings());
    ASSERT_TRUE(f.ok()) << f.message();
    const Match k = match(f->detected.kicks, s.kicks, 0.03);
    // Matched against the full list of snares, and used for the extra count below. A snare found
    // under the voice is a true hit and must not count as extra, which it would if the clear list
    // were used for both.
    const Match sn = match(f->detected.snares, s.snares, 0.03);
    // Snares the voice talks over may be lost; the others must be found.
    std::vector<double> clear_snares;
    for (double t : s.snares) {
      // The margin of 0.1 s on both sides also drops snares that merely touch the start or end of
      // the speech.
      if (!(t > s.voice_start - 0.1 && t < s.voice_end + 0.1)) clear_snares.push_back(t);
    }
    const Match clear = match(f->detected.snares, clear_snares, 0.03);
    EXPECT_GE(k.recall, 0.9) << r.why << " kicks: " << times(f->detected.kicks);
    EXPECT_LE(k.extra, 1u) << r.why << " kicks: " << times(f->detected.kicks);
    EXPECT_GE(clear.recall, 0.9) << r.why << " snares: " << times(f->detected.snares);
    EXPECT_LE(sn.extra, 1u) << r.why << " snares: " << times(f->detected.snares);
  }
}

TEST(DrumLoop, VoiceLaneRisesWhereTheVoiceSpeaks) {
  const test::SongSpec spec{12.0, 100, true, true};
  const test::Song& s = song(spec);
  ASSERT_TRUE(s.error.empty()) << s.error;
  const qv::Result<Finished> f = prepared(spec).finish(Settings());
  ASSERT_TRUE(f.ok()) << f.message();
  // Lane 4 is the voice; the order is mix, bass, kick, snare, vocals, as the document test below
  // checks.
  const std::vector<float>& vocals = f->lanes.values[4];
  double inside = 0.0, outside = 0.0;
  std::size_t n_in = 0, n_out = 0;
  for (std::size_t k = 0; k < vocals.size(); ++k) {
    // Lane frames are 10 ms apart, so frame 250 lies at 2.5 s.
    const double t = static_cast<double>(k) * 0.01;
    // The edges of the speech go into neither mean: 0.3 s after its start and 0.2 s before its end
    // are left out here, and 0.5 s before it and 1 s after it below. The lane needs time to open
    // and to fade, and those frames would blur both means.
    if (t >= s.voice_start + 0.3 && t < s.voice_end - 0.2) {
      inside += vocals[k];
      ++n_in;
    } else if (t < s.voice_start - 0.5 || t > s.voice_end + 1.0) {
      outside += vocals[k];
      ++n_out;
    }
  }
  // Both counts divide below, so an empty group must stop the test before it gives 0/0.
  ASSERT_GT(n_in, 0u);
  ASSERT_GT(n_out, 0u);
  const double mean_in = inside / static_cast<double>(n_in), mean_out = outside / static_cast<double>(n_out);
  EXPECT_GT(mean_in, 0.1) << "the voice opens the lane";
  // The ratio guards against a lane that is high throughout, which the absolute bound above would
  // let through.
  EXPECT_GT(mean_in, 4.0 * mean_out) << "drums and bass alone keep it low (" << mean_out << ")";
}

// The rows also fix the order of the checks. An empty first channel beside one of 1000 samples
// breaks two rules, and the missing audio is reported before the unequal lengths.
TEST(Prepare, RefusesAudioItCannotAnalyse) {
  using Channels = std::vector<std::vector<float>>;
  const std::vector<float> second(24000, 0.0f);
  // 600 s at 44.1 kHz are 26,460,000 samples, so this is one sample over the limit: the shortest
  // song at that rate which must be refused.
  const std::vector<float> too_long(600u * 44100u + 1u, 0.0f);
  struct Row {
    Channels channels;
    double rate;
    const char* message;
    const char* why;
  } rows[] = {
      {{}, 44100, "Expected decoded audio.", "no channel"},
      {{{}}, 44100, "Expected decoded audio.", "empty first channel"},
      {{{}, std::vector<float>(1000)}, 44100, "Expected decoded audio.", "empty first channel before the lengths"},
      {{second}, 0, "Expected decoded audio.", "rate 0"},
      {{second}, -44100, "Expected decoded audio.", "negative rate"},
      {{second}, kNaN, "Expected decoded audio.", "NaN rate"},
      {{second}, kInf, "Expected decoded audio.", "infinite rate"},
      {{std::vector<float>(1000), std::vector<float>(1001)}, 44100, "Audio channel lengths must match.",
       "1000 and 1001 samples"},
      {{too_long}, 44100, "Choose a Part up to 10 minutes for Frequency response.", "600 s and one frame"},
  };
  for (const Row& r : rows) {
    const qv::Result<Prepared> p = prepare(std::span<const std::vector<float>>(r.channels), nullptr, r.rate, fixed_threads);
    ASSERT_FALSE(p.ok()) << r.why;
    EXPECT_EQ(p.message(), r.message) << r.why;
    // These refusals blame the input, hence the kind invalid. An inconsistency between the
    // analysis's own series is internal instead, as the bass lane test shows.
    EXPECT_EQ(p.error().kind, qv::ErrorKind::invalid) << r.why;
  }
}

// prepare accepts a view of the caller's channels or takes the vectors themselves. Both ways must
// lead to the same document text.
TEST(Prepare, TakesTheChannelsOverWithTheSameResult) {
  const test::SongSpec spec{6.0, 120, true, false};
  const test::Song& s = song(spec);
  ASSERT_TRUE(s.error.empty()) << s.error;
  const qv::Result<Prepared> viewed = prepare(std::span<const std::vector<float>>(s.channels), nullptr, s.rate, fixed_threads);
  // A copy, because the next call moves from it. Moving from the shared song would empty it for
  // the tests that run later.
  std::vector<std::vector<float>> given = s.channels;
  const qv::Result<Prepared> moved = prepare(std::move(given), nullptr, s.rate, fixed_threads);
  ASSERT_TRUE(viewed.ok() && moved.ok());
  const qv::Result<nlohmann::json> a = viewed->timeline_at(180), b = moved->timeline_at(180);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(document_text(*a), document_text(*b));
}

TEST(Prepare, AudioAt24kIsReadAsIs) {
  // At 24 kHz nothing is resampled: the song made at 24 kHz and the same
  // samples handed over give one document.
  test::SongSpec spec{5.0, 120, false, false};
  // Set on the spec so that make_song renders the sounds at 24 kHz too, which leaves no resampling
  // in making the song either.
  spec.rate = 24000.0;
  const test::Song s = test::make_song(spec);
  ASSERT_TRUE(s.error.empty()) << s.error;
  const qv::Result<Prepared> p = prepare(std::span<const std::vector<float>>(s.channels), nullptr, 24000.0, fixed_threads);
  ASSERT_TRUE(p.ok()) << p.message();
  // 5 s at 24 kHz are 120,000 samples, and 10 ms are 240 of them, which gives 500 frames.
  EXPECT_EQ(p->features.rms.size(), 500u) << "one feature frame per 10 ms of the 24 kHz song";
  const qv::Result<Finished> f = p->finish(Settings());
  ASSERT_TRUE(f.ok());
  EXPECT_GE(match(f->detected.kicks, s.kicks, 0.03).recall, 0.9);
}

// Two kinds of repetition are covered: preparing the same song anew, and finishing one shared
// Prepared from several threads at once. The second needs finishing to leave the shared
// preparation unchanged, so a cache added inside it would have to be synchronised.
TEST(Finish, SameSongSameBytesAcrossRunsAndThreads) {
  const test::SongSpec spec{12.0, 120, true, true};
  const test::Song& s = song(spec);
  ASSERT_TRUE(s.error.empty()) << s.error;
  const Prepared& shared = prepared(spec);
  const qv::Result<nlohmann::json> first = shared.timeline_at(180);
  ASSERT_TRUE(first.ok()) << first.message();
  const std::string expected = document_text(*first);

  // A second, separate preparation on another thread, and four finishes of
  // the shared one at once.
  std::string other;
  std::thread preparing([&] {
    qv::Result<Prepared> p = prepare(std::span<const std::vector<float>>(s.channels), nullptr, s.rate, fixed_threads);
    if (!p.ok()) return;
    qv::Result<nlohmann::json> d = p->timeline_at(180);
    if (d.ok()) other = document_text(*d);
  });
  // Sized before the threads start, because they hold references to the elements; growing the
  // vector later would invalidate them. The threads write to separate strings and so need no lock.
  std::vector<std::string> texts(4);
  std::vector<std::thread> finishing;
  for (std::string& t : texts) {
    finishing.emplace_back([&t, &shared] {
      qv::Result<nlohmann::json> d = shared.timeline_at(180);
      if (d.ok()) t = document_text(*d);
    });
  }
  // The strings may be read only after the joins; before them the threads could still be writing.
  // The checks also stay on the main thread, where a failure can end the test.
  preparing.join();
  for (std::thread& t : finishing) t.join();
  EXPECT_EQ(other, expected) << "a fresh preparation on another thread";
  for (const std::string& t : texts) EXPECT_EQ(t, expected) << "a concurrent finish of the shared preparation";
  for (const unsigned workers : {1u, 2u, 5u, 16u}) {
    // 50 and 600 are the ends of the accepted release range and 180 is the default, as the release
    // test below shows.
    for (const double release : {50.0, 180.0, 600.0}) {
      const qv::Result<nlohmann::json> one = shared.timeline_at(release, 1);
      const qv::Result<nlohmann::json> many = shared.timeline_at(release, workers);
      ASSERT_TRUE(one.ok() && many.ok());
      EXPECT_EQ(document_text(*many), document_text(*one)) << workers << " workers finishing, release " << release;
    }
  }
}

// One worker gives the reference, and 3 and 16 workers must reproduce it to the bit. Comparing
// text alone could miss a difference in a feature that the document rounds or leaves out, so the
// series behind it are compared too.
TEST(Prepare, SameBytesForAnyWorkerCount) {
  // Long enough for several filter pieces and many frame chunks per stage.
  const test::SongSpec spec{30.0, 128, true, true, 10.0};
  const test::Song& s = song(spec);
  ASSERT_TRUE(s.error.empty()) << s.error;
  std::string one;
  std::optional<Prepared> first;
  for (unsigned workers : {1u, 3u, 16u}) {
    qv::Result<Prepared> p =
        prepare(std::span<const std::vector<float>>(s.channels), nullptr, s.rate, fixed_threads, workers);
    ASSERT_TRUE(p.ok()) << p.message();
    qv::Result<nlohmann::json> d = p->timeline_at(180);
    ASSERT_TRUE(d.ok()) << d.message();
    const std::string text = document_text(*d);
    // The run with one worker has to stay first in the list: it fills the text and the Prepared
    // that later rounds compare with. The Prepared is moved out of p, so p must not be used after
    // this branch.
    if (workers == 1) {
      one = text;
      first.emplace(std::move(p).value());
      continue;
    }
    EXPECT_EQ(text, one) << workers << " workers";
    // Features the document does not show whole, compared as bits (NaN-safe).
    auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
      // Comparing with == would fail on NaN even when both sides agree, since NaN is unequal to
      // itself. memcmp compares the stored bytes, so it also tells 0.0 from -0.0.
      return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
    };
    for (std::size_t b = 0; b < p->features.bands.size(); ++b)
      EXPECT_TRUE(same(p->features.bands[b], first->features.bands[b])) << "band " << b << ", " << workers;
    EXPECT_TRUE(same(p->features.rms, first->features.rms)) << workers;
    for (std::size_t b = 0; b < p->spectral.bands.size(); ++b)
      EXPECT_TRUE(same(p->spectral.bands[b], first->spectral.bands[b])) << "spectral " << b << ", " << workers;
    for (std::size_t b = 0; b < p->spectral.rise.size(); ++b)
      EXPECT_TRUE(same(p->spectral.rise[b], first->spectral.rise[b])) << "rise " << b << ", " << workers;
    for (std::size_t i = 0; i < Hpss::series_count; ++i)
      EXPECT_TRUE(same(p->hpss.series(i), first->hpss.series(i))) << "separation " << i << ", " << workers;
    const auto voice_series = [](const VoiceFeatures& v) {
      // Returns pointers into the argument, so both VoiceFeatures have to outlive the lists built
      // from them. A new series in VoiceFeatures is checked here only once it is added to this
      // list.
      return std::vector<const std::vector<float>*>{&v.frame_rms,       &v.centre,       &v.centre_ratio,
                                                    &v.centre_weight,   &v.modulation,   &v.pitch_hz,
                                                    &v.harmonicity,     &v.harmonic_count, &v.voice_band_share,
                                                    &v.motion,          &v.timbre_change, &v.probability};
    };
    const auto mine = voice_series(p->voice), theirs = voice_series(first->voice);
    for (std::size_t i = 0; i < mine.size(); ++i)
      EXPECT_TRUE(same(*mine[i], *theirs[i])) << "voice measure " << i << ", " << workers;
  }
}

// The song's samples as raw f32 in the test folder, `channels` of them.
std::filesystem::path raw_song(const test::Song& s, const std::string& name, std::size_t channels) {
  const std::filesystem::path raw = test::temp_dir() / name;
  std::ofstream out(raw, std::ios::binary);
  // Interleaves the samples frame by frame, the layout ffmpeg expects for raw audio: left 0, right
  // 0, left 1, right 1. make_song fills two channels, so `channels` may be 1 or 2. The stream
  // closes on return, which flushes the file before a command reads it.
  for (std::size_t k = 0; k < s.channels[0].size(); ++k)
    for (std::size_t c = 0; c < channels; ++c) out.write(reinterpret_cast<const char*>(&s.channels[c][k]), sizeof(float));
  return raw;
}

// Bits of a series, NaN-safe.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The plain route, decode_file followed by prepare with one worker, gives the reference.
// prepare_file has to match it for 1, 3 and 16 workers, even where the length stated by the file
// turns out wrong.
TEST(PrepareFile, GivesWhatDecodingThenPreparingGives) {
  // Files whose stated length holds, an AAC file cut short of the length it
  // states, and a FLAC whose header states half its length: the
  // stages that started on the stated length are set right.
  const test::SongSpec spec{12.0, 120, true, true, 4.0};
  const test::Song& s = song(spec);
  ASSERT_TRUE(s.error.empty()) << s.error;
  const std::string stereo = raw_song(s, "song2.f32", 2).string();
  const std::string mono = raw_song(s, "song1.f32", 1).string();
  const std::string in = "ffmpeg -nostdin -v error -y -f f32le -ar 44100 ";
  // Two rows state a wrong length. For cut.m4a, +faststart puts the index ahead of the audio, so
  // the first 200,000 bytes keep the full stated length but lose the end of the sound. For
  // half.flac, the script halves the total sample count, the low 36 bits of the eight header bytes
  // at offset 18, and puts back the upper bits, which hold the rate, channel count and sample
  // size.
  struct Row {
    const char* name;
    std::string command;
    const char* why;
  } rows[] = {
      {"aac.m4a", in + "-ac 2 -i " + stereo + " -c:a aac -b:a 192k {o}", "AAC, the length its boxes state"},
      {"mono.m4a", in + "-ac 1 -i " + mono + " -c:a aac -b:a 96k {o}", "a mono song is read twice"},
      {"s16.wav", in + "-ac 2 -i " + stereo + " -c:a pcm_s16le {o}", "WAV at 44.1 kHz"},
      {"24k.wav", in + "-ac 2 -i " + stereo + " -ar 24000 -c:a pcm_f32le {o}", "at 24 kHz the samples as they are"},
      {"22k.wav", in + "-ac 2 -i " + stereo + " -ar 22050 -c:a pcm_s16le {o}", "below 24 kHz: more outputs than inputs"},
      {"cut.m4a",
       in + "-ac 2 -i " + stereo + " -c:a aac -b:a 192k -movflags +faststart -f mp4 {o}.whole && head -c 200000 {o}.whole > {o}",
       "an AAC file cut short of the length its boxes state"},
      {"half.flac",
       in + "-ac 2 -i " + stereo +
           " -c:a flac -f flac {o}.whole && python3 -c \"import sys; b = bytearray(open(sys.argv[1], 'rb').read()); "
           "v = int.from_bytes(b[18:26], 'big'); t = v & (2**36 - 1); "
           "b[18:26] = ((v - t) | (t // 2)).to_bytes(8, 'big'); open(sys.argv[2], 'wb').write(b)\" {o}.whole {o}",
       "a FLAC longer than its header states"},
  };
  for (const Row& r : rows) {
    const std::filesystem::path file = test::make(r.name, r.command);
    ASSERT_FALSE(file.empty()) << r.why;
    // extension() includes the dot, so ".m4a" becomes "m4a".
    const std::string extension = file.extension().string().substr(1);
    qv::Result<Decoded> decoded = decode_file(file.string(), extension);
    ASSERT_TRUE(decoded.ok()) << r.why << ": " << decoded.message();
    // Rate, length and channel count are read before studio_track is called on the moved Decoded
    // below, since that call may take the samples with it.
    const double rate = decoded->sample_rate;
    const double seconds = decoded->seconds();
    const std::size_t kept = decoded->channels.size();
    qv::Result<Prepared> want = prepare(std::move(*decoded).studio_track(), nullptr, rate, fixed_threads, 1);
    ASSERT_TRUE(want.ok()) << r.why << ": " << want.message();
    const qv::Result<nlohmann::json> want_doc = want->timeline_at(180);
    ASSERT_TRUE(want_doc.ok());
    for (const unsigned workers : {1u, 3u, 16u}) {
      qv::Result<PreparedSong> got = prepare_file(file.string(), extension, nullptr, fixed_threads, workers);
      ASSERT_TRUE(got.ok()) << r.why << ", " << workers << " workers: " << got.message();
      EXPECT_EQ(got->decoded.sample_rate, rate) << r.why;
      EXPECT_EQ(got->decoded.seconds(), seconds) << r.why;
      EXPECT_EQ(got->decoded.channels, kept) << r.why;
      const qv::Result<nlohmann::json> doc = got->prepared.timeline_at(180);
      ASSERT_TRUE(doc.ok());
      EXPECT_EQ(document_text(*doc), document_text(*want_doc)) << r.why << ", " << workers << " workers";
      const Prepared& p = got->prepared;
      EXPECT_TRUE(same_bits(p.features.rms, want->features.rms)) << r.why << ", " << workers;
      EXPECT_TRUE(same_bits(p.features.peak, want->features.peak)) << r.why << ", " << workers;
      for (std::size_t b = 0; b < p.spectral.bands.size(); ++b)
        EXPECT_TRUE(same_bits(p.spectral.bands[b], want->spectral.bands[b])) << r.why << ", spectral " << b;
      for (std::size_t i = 0; i < Hpss::series_count; ++i)
        EXPECT_TRUE(same_bits(p.hpss.series(i), want->hpss.series(i))) << r.why << ", separation " << i;
      EXPECT_TRUE(same_bits(p.voice.probability, want->voice.probability)) << r.why << ", " << workers;
      EXPECT_EQ(p.bursts.peaks, want->bursts.peaks) << r.why << ", " << workers;
    }
  }
}

// Preparing while decoding must report the same message as decoding alone, whatever the number of
// workers. One path does not exist; the other exists but holds 4096 times the letter x, which is
// no audio.
TEST(PrepareFile, FailsAsDecodingFails) {
  const std::filesystem::path text = test::temp_dir() / "not-a-song.mp3";
  test::write_bytes(text, std::vector<std::uint8_t>(4096, 'x'));
  for (const std::string& path : {(test::temp_dir() / "missing.m4a").string(), text.string()}) {
    const qv::Result<Decoded> decoded = decode_file(path, "m4a");
    ASSERT_FALSE(decoded.ok()) << path;
    for (const unsigned workers : {1u, 4u}) {
      const qv::Result<PreparedSong> got = prepare_file(path, "m4a", nullptr, fixed_threads, workers);
      ASSERT_FALSE(got.ok()) << path;
      EXPECT_EQ(got.message(), decoded.message()) << path << ", " << workers << " workers";
    }
  }
}

// A source handing `channels` over `block` samples at a time, counting the
// blocks the sink took.
SongSource blocks_of(const std::vector<std::vector<float>>& channels, std::uint32_t rate, std::size_t block,
                     std::size_t& taken) {
  // Sits between the source and the real sink and passes calls on unchanged, so the analysis sees
  // the same stream with or without the counting.
  struct Counted final : SongSink {
    SongSink& sink;
    std::size_t& taken;
    Counted(SongSink& s, std::size_t& t) : sink(s), taken(t) {}
    void begin(std::uint32_t r, std::size_t c, std::uint64_t expected) override { sink.begin(r, c, expected); }
    void take(std::span<const std::span<const float>> blocks) override {
      sink.take(blocks);
      ++taken;
    }
  };
  // The channels are copied into a shared Decoded, so the source does not depend on the caller's
  // vectors and copies of the source share one set of samples. `taken` is held by reference,
  // though, and has to outlive the source.
  auto decoded = std::make_shared<Decoded>();
  decoded->channels = channels;
  decoded->sample_rate = rate;
  return [decoded, block, &taken](SongSink& sink) {
    Counted counted(sink, taken);
    return feed_decoded(*decoded, counted, block);
  };
}

TEST(PrepareSong, ProgressRisesToTheEndAndACancelStopsTheDecoding) {
  const test::SongSpec spec{12.0, 120, true, true, 4.0};
  const test::Song& s = song(spec);
  ASSERT_TRUE(s.error.empty()) << s.error;
  const auto rate = static_cast<std::uint32_t>(s.rate);
  const qv::Result<nlohmann::json> want = prepare(std::span<const std::vector<float>>(s.channels), nullptr, s.rate,
                                                  fixed_threads, 1)->timeline_at(180);
  ASSERT_TRUE(want.ok());
  constexpr std::size_t block = 4096;
  // Rounds up so that a last, shorter block counts: 529,200 samples in blocks of 4096 make 130,
  // the last one partly filled.
  const std::size_t blocks = (s.channels[0].size() + block - 1) / block;
  for (const unsigned workers : {1u, 4u}) {
    std::vector<double> heard;
    // One watch serves both runs of a round: first it records the shares, then its callback is
    // replaced and a cancel flag is added.
    PrepareWatch watch;
    watch.progress = [&](double share) { heard.push_back(share); };
    std::size_t taken = 0;
    qv::Result<PreparedSong> got = prepare_song(blocks_of(s.channels, rate, block, taken), nullptr, fixed_threads,
                                                workers, watch);
    ASSERT_TRUE(got.ok()) << got.message();
    EXPECT_EQ(document_text(*got->prepared.timeline_at(180)), document_text(*want)) << workers << " workers";
    ASSERT_GT(heard.size(), 10u) << "the share grows while the song decodes";
    EXPECT_GT(heard.front(), 0.0);
    // is_sorted accepts equal neighbours, so a share may be reported twice but may not fall.
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end())) << workers << " workers";
    EXPECT_EQ(heard.back(), 1.0);

    std::atomic<bool> cancel{false};
    // The first report of progress raises the flag, so the cancel arrives early in the song while
    // most blocks are still to come.
    watch.progress = [&](double) { cancel = true; };
    watch.cancel = &cancel;
    // The counter still holds the blocks of the complete run above, and the source keeps adding to
    // it.
    taken = 0;
    got = prepare_song(blocks_of(s.channels, rate, block, taken), nullptr, fixed_threads, workers, watch);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.message(), prepare_cancelled_message);
    // Half is a loose bound, since blocks may still pass between the first report and the stop.
    // With 130 blocks, fewer than 65 may have been taken.
    EXPECT_LT(taken, blocks / 2) << "the decoding stopped at the block after the cancel";
  }
  std::size_t taken = 0;
  // A song without channels has to come back as an error with its own message, not as an empty
  // preparation.
  const std::vector<std::vector<float>> none;
  const qv::Result<PreparedSong> empty = prepare_song(blocks_of(none, rate, block, taken), nullptr, fixed_threads, 2);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.message(), "the song holds no sound");
}

TEST(Finish, OnlyReleaseChangesRefinishTheSamePreparation) {
  const test::SongSpec spec{12.0, 120, true, true};
  const Prepared& p = prepared(spec);
  // `written` is the release the document must state. Infinity shows that the finite check comes
  // before the clamp: clamping alone would turn it into 600, but 180 is expected.
  struct Row {
    double release;
    double written;
    const char* why;
  } rows[] = {
      {300, 300, "in range"},
      {1000, 600, "clamped to 600"},
      {10, 50, "clamped to 50"},
      {kNaN, 180, "not finite: the default"},
      {kInf, 180, "not finite: the default"},
  };
  for (const Row& r : rows) {
    const qv::Result<nlohmann::json> d = p.timeline_at(r.release);
    ASSERT_TRUE(d.ok()) << d.message();
    EXPECT_EQ((*d)["responseSettings"]["release"].get<double>(), r.written) << r.why;
    // Finishing directly with the corrected value must give the same text, so timeline_at may
    // differ from finish in how it treats the release but not in the result.
    Settings direct;
    direct.release_ms = r.written;
    const qv::Result<Finished> f = p.finish(direct);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(document_text(*d), document_text(f->document)) << r.why;
  }
  const qv::Result<nlohmann::json> slow = p.timeline_at(600), fast = p.timeline_at(50);
  ASSERT_TRUE(slow.ok() && fast.ok());
  // Release shapes how lanes fade after a hit and has no part in finding hits. Changing it can
  // therefore reuse the preparation.
  EXPECT_EQ((*slow)["events"], (*fast)["events"]) << "release moves no hit";
  EXPECT_NE((*slow)["lanes"][2]["values"], (*fast)["lanes"][2]["values"]) << "but the kick lane fades differently";
}

TEST(Finish, DocumentLanesAndEventsAreConsistent) {
  const test::SongSpec spec{12.0, 120, true, false};
  const qv::Result<Finished> f = prepared(spec).finish(Settings());
  ASSERT_TRUE(f.ok());
  const nlohmann::json& doc = f->document;
  ASSERT_EQ(doc["lanes"].size(), 5u);
  const char* ids[] = {"mix", "bass", "kick", "snare", "vocals"};
  const char* labels[] = {"Full mix", "Bass energy", "Kick hits", "Snare hits", "Voice"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(doc["lanes"][i]["id"], ids[i]);
    EXPECT_EQ(doc["lanes"][i]["label"], labels[i]);
    EXPECT_EQ(doc["lanes"][i]["values"].size(), f->detected.bass.size());
  }
  EXPECT_EQ(doc["events"].size(), f->detected.kicks.size() + f->detected.snares.size());
  // Starts below zero so that an event at 0 s would pass. Equal times are allowed too, since a
  // kick and a snare may coincide.
  double last = -1.0;
  for (const nlohmann::json& e : doc["events"]) {
    EXPECT_GE(e["time"].get<double>(), last) << "events in ascending time";
    last = e["time"].get<double>();
  }
  // make_song puts a kick on its first beat, at 0.5 s, so the earliest event is the first kick.
  EXPECT_EQ(doc["events"][0]["id"], "kick-0");
  for (const Hit& h : f->detected.kicks) EXPECT_FALSE(h.reason.empty());
  for (const Hit& h : f->detected.snares) EXPECT_FALSE(h.reason.empty());
  EXPECT_FALSE(doc["detectionCandidates"]["kick"].empty());
}

// Lanes from a hand-made detection result.
detector::Features flat_features(std::vector<float> rms) {
  // Fills in just the rms series and its timing, at 10 ms per frame; the other features keep their
  // defaults.
  detector::Features f;
  f.rms = std::move(rms);
  f.frame_seconds = 0.01;
  f.duration_seconds = static_cast<double>(f.rms.size()) * 0.01;
  return f;
}

Detected detected_for(const detector::Features& f) {
  Detected d;
  // The silent bass lane gets the length of the rms series, because compute_lanes refuses a longer
  // one. Kicks and snares stay empty.
  d.bass.assign(f.rms.size(), 0.0f);
  d.frame_seconds = f.frame_seconds;
  d.duration_seconds = f.duration_seconds;
  return d;
}

TEST(Lanes, MixIsNormalisedToTheNinetyFifthPercentile) {
  std::vector<float> ramp20, ramp100;
  for (int i = 1; i <= 20; ++i) ramp20.push_back(static_cast<float>(i));
  for (int i = 1; i <= 100; ++i) ramp100.push_back(static_cast<float>(i));
  // The reference is the sorted value at index floor(0.95 n). The ramps start at 1, so frame k
  // holds k + 1: with 100 values the reference is 96, frame 47 holds 48 and gives 0.5, and frame
  // 99 holds 100 and is limited to 1.
  struct Row {
    std::vector<float> rms;
    std::size_t frame;
    float expected;
    const char* why;
  } rows[] = {
      {std::vector<float>(50, 0.0f), 10, 0.0f, "silence: reference 1e-4, mix 0"},
      {std::vector<float>(50, 0.25f), 10, 1.0f, "constant: every frame equals the reference"},
      {ramp20, 9, static_cast<float>(10.0 / 20.0), "20 values: index floor(19.0) = 19, the largest"},
      {ramp100, 47, static_cast<float>(48.0 / 96.0), "100 values: index 95, the 96th smallest"},
      {ramp100, 99, 1.0f, "above the reference: at most 1"},
      {{0.5f}, 0, 1.0f, "one value: that value"},
  };
  const VoiceFeatures voice;
  for (const Row& r : rows) {
    const detector::Features f = flat_features(r.rms);
    const qv::Result<Lanes> lanes = compute_lanes(f, detected_for(f), {}, voice);
    ASSERT_TRUE(lanes.ok());
    EXPECT_FLOAT_EQ(lanes->values[0][r.frame], r.expected) << r.why;
  }
}

TEST(Lanes, VocalsInterpolateTheEnvelopeInsideItsDuration) {
  const detector::Features f = flat_features(std::vector<float>(100, 0.1f));
  VoiceFeatures voice;
  voice.step = 0.02;
  voice.duration = 0.5;
  // 25 values at a step of 0.02 s fill the duration of 0.5 s. Lane frames are 0.01 s apart, so
  // frame 11 falls at 0.11 / 0.02 = 5.5, between the 1 at index 5 and the 0 at index 6, and reads
  // 0.5.
  std::vector<float> envelope(25, 0.0f);
  envelope[5] = 1.0f;
  struct Row {
    std::size_t frame;
    float expected;
    const char* why;
  } rows[] = {
      {10, 1.0f, "t = 0.1 s is voice frame 5"},
      {11, 0.5f, "t = 0.11 s lies half way to frame 6"},
      {9, 0.5f, "t = 0.09 s lies half way from frame 4"},
      {50, 0.0f, "at the voice duration: 0"},
      {70, 0.0f, "past the voice duration: 0"},
  };
  const qv::Result<Lanes> lanes = compute_lanes(f, detected_for(f), envelope, voice);
  ASSERT_TRUE(lanes.ok());
  for (const Row& r : rows) EXPECT_NEAR(lanes->values[4][r.frame], r.expected, 1e-6) << r.why;
  const qv::Result<Lanes> none = compute_lanes(f, detected_for(f), {}, voice);
  ASSERT_TRUE(none.ok());
  for (float v : none->values[4]) EXPECT_EQ(v, 0.0f) << "an empty envelope gives 0";
}

TEST(Lanes, BassLongerThanRmsIsAnInternalError) {
  const detector::Features f = flat_features(std::vector<float>(10, 0.1f));
  Detected d = detected_for(f);
  // One frame more than the 10 of rms is enough to be refused; the message names both lengths.
  d.bass.resize(11);
  const qv::Result<Lanes> lanes = compute_lanes(f, d, {}, VoiceFeatures{});
  ASSERT_FALSE(lanes.ok());
  EXPECT_EQ(lanes.error().kind, qv::ErrorKind::internal);
  EXPECT_EQ(lanes.message(), "bass lane (11 frames) is longer than the rms series (10)");
}

TEST(Events, KicksComeFirstAtEqualTimesAndNumberFromZero) {
  Detected d;
  auto hit = [](double t, double s) {
    Hit h;
    h.time = t;
    h.strength = s;
    return h;
  };
  d.kicks = {hit(0.5, 0.9), hit(1.0, 0.8)};
  d.snares = {hit(0.5, 0.4), hit(0.75, 0.3)};
  const std::vector<Event> events = compute_events(d);
  // Ids count within their own lane, in time order. The snare at 0.75 is therefore snare-1 and
  // comes before kick-1 at 1.0, while at 0.5 the kick goes ahead of the snare.
  const char* order[] = {"kick-0", "snare-0", "snare-1", "kick-1"};
  ASSERT_EQ(events.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(events[i].id, order[i]);
  EXPECT_EQ(events[1].lane, "snare");
  EXPECT_EQ(events[3].strength, 0.8);
}

}  // namespace
}  // namespace qvsound
