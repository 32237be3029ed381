// Whole-song analysis of a generated three-minute drum loop with bass and a
// voice: seconds of work per minute of audio, and the process's peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

#include "sound/analysis/analysis.h"
#include "sound/analysis/song_fixtures.h"
#include "sound/detect/detect.h"
#include "sound/filters/resample.h"

namespace {

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

void BM_AnalyseThreeMinuteSong(benchmark::State& state) {
  qvsound::test::SongSpec spec;
  spec.seconds = 180.0;
  spec.bpm = 124.0;
  spec.bass = true;
  spec.voice = true;
  spec.voice_start = 60.0;
  qvsound::test::Song song = qvsound::test::make_song(spec);
  if (!song.error.empty()) {
    state.SkipWithError(song.error.c_str());
    return;
  }
  const double minutes = spec.seconds / 60.0;
  const double song_mib = static_cast<double>(song.channels.size() * song.channels[0].size() * sizeof(float)) /
                          (1024.0 * 1024.0);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    qv::Result<qvsound::Prepared> prepared =
        qvsound::prepare(std::span<const std::vector<float>>(song.channels), nlohmann::json::object(), song.rate);
    if (!prepared.ok()) {
      state.SkipWithError(prepared.message().c_str());
      return;
    }
    qv::Result<nlohmann::json> document = prepared->timeline_at(180.0);
    benchmark::DoNotOptimize(document);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["s_per_audio_min"] = seconds / static_cast<double>(state.iterations()) / minutes;
  state.counters["peak_rss_MiB"] = peak_rss_mib();
  state.counters["song_MiB"] = song_mib;
}
BENCHMARK(BM_AnalyseThreeMinuteSong)->Unit(benchmark::kSecond)->Iterations(1);

// The same song stage by stage on all hardware threads, with the whole
// analysis's real-time factor (audio seconds per second of work) and each
// stage's seconds. Inside the analysis the four stages run at once, the
// voice measures after the separation.
void BM_AnalysisStages(benchmark::State& state) {
  qvsound::test::SongSpec spec;
  spec.seconds = 180.0;
  spec.bpm = 124.0;
  spec.bass = true;
  spec.voice = true;
  spec.voice_start = 60.0;
  qvsound::test::Song song = qvsound::test::make_song(spec);
  if (!song.error.empty()) {
    state.SkipWithError(song.error.c_str());
    return;
  }
  using clock = std::chrono::steady_clock;
  auto since = [](clock::time_point t) { return std::chrono::duration<double>(clock::now() - t).count(); };
  const qvsound::Settings settings;
  const qvsound::detector::Config config = qvsound::detector::Config::from_settings(settings);
  const unsigned workers = qv::default_workers();
  double resample_s = 0, filter_s = 0, hpss_s = 0, spectral_s = 0, bursts_s = 0, voice_s = 0, finish_s = 0,
         whole_s = 0;
  for (auto _ : state) {
    auto t = clock::now();
    std::vector<std::vector<float>> at24;
    for (const auto& ch : song.channels) at24.push_back(*qvsound::webaudio::resample_to_24k(ch, song.rate));
    resample_s += since(t);
    const std::span<const std::vector<float>> channels(at24);
    t = clock::now();
    auto features = qvsound::detector::filter_file(channels, config, 24000.0, workers);
    filter_s += since(t);
    t = clock::now();
    auto hpss = qvsound::hpss::compute_hpss(channels, qvsound::hpss::HpssOptions{}, 24000.0,
                                            qvsound::hpss::hardware_threads(), workers);
    hpss_s += since(t);
    t = clock::now();
    auto spectral = qvsound::spectral_rise(channels, 24000.0, workers);
    spectral_s += since(t);
    t = clock::now();
    auto bursts = qvsound::noise_bursts(channels, 24000.0, workers);
    bursts_s += since(t);
    t = clock::now();
    auto voice = qvsound::voice::extract_voice_features(channels, &*hpss, 24000.0, workers);
    voice_s += since(t);
    benchmark::DoNotOptimize(voice);
    t = clock::now();
    auto prepared =
        qvsound::prepare(std::span<const std::vector<float>>(song.channels), nlohmann::json::object(), song.rate);
    const double prepare_s = since(t);
    t = clock::now();
    auto document = prepared->timeline_at(180.0);
    finish_s += since(t);
    whole_s += prepare_s + since(t);
    benchmark::DoNotOptimize(document);
    benchmark::DoNotOptimize(features);
    benchmark::DoNotOptimize(spectral);
    benchmark::DoNotOptimize(bursts);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["realtime_x"] = spec.seconds / (whole_s / n);
  state.counters["whole_s"] = whole_s / n;
  state.counters["resample_s"] = resample_s / n;
  state.counters["filter_s"] = filter_s / n;
  state.counters["hpss_s"] = hpss_s / n;
  state.counters["spectral_s"] = spectral_s / n;
  state.counters["bursts_s"] = bursts_s / n;
  state.counters["voice_s"] = voice_s / n;
  state.counters["finish_s"] = finish_s / n;
  state.counters["workers"] = workers;
}
BENCHMARK(BM_AnalysisStages)->Unit(benchmark::kSecond)->Iterations(1);

void BM_RefinishAtNewRelease(benchmark::State& state) {
  qvsound::test::SongSpec spec;
  spec.seconds = 180.0;
  spec.bass = true;
  qvsound::test::Song song = qvsound::test::make_song(spec);
  if (!song.error.empty()) {
    state.SkipWithError(song.error.c_str());
    return;
  }
  qv::Result<qvsound::Prepared> prepared =
      qvsound::prepare(std::span<const std::vector<float>>(song.channels), nlohmann::json::object(), song.rate);
  if (!prepared.ok()) {
    state.SkipWithError(prepared.message().c_str());
    return;
  }
  double release = 50.0;
  for (auto _ : state) {
    qv::Result<nlohmann::json> document = prepared->timeline_at(release);
    benchmark::DoNotOptimize(document);
    release = release >= 600.0 ? 50.0 : release + 50.0;
  }
}
BENCHMARK(BM_RefinishAtNewRelease)->Unit(benchmark::kMillisecond);

}  // namespace
