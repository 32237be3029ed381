// Whole-song analysis of a generated three-minute drum loop with bass and a
// voice: seconds of work per minute of audio, and the process's peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

#include "sound/analysis/analysis.h"
#include "sound/analysis/song_fixtures.h"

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
