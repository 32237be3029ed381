/*
 * Times the spectral rise and the noise bursts on one minute of two-channel noise at 24 kHz, built
 * before the timed loop starts.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "sound/hpss/test_signals.h"
#include "sound/onsets/bursts.h"
#include "sound/onsets/spectral_rise.h"

namespace {

using namespace qvsound;

std::vector<std::vector<float>> minute() {
  return {testsig::noise(24000 * 60, 0.3, 1), testsig::noise(24000 * 60, 0.3, 2)};
}

void bm_spectral_rise(benchmark::State& state) {
  const auto ch = minute();
  for (auto _ : state) benchmark::DoNotOptimize(spectral_rise(ch, 24000.0));
  // Counts sample positions, not samples times channels, so the reported rate is per channel.
  state.SetItemsProcessed(state.iterations() * 24000 * 60);
}
BENCHMARK(bm_spectral_rise)->Unit(benchmark::kMillisecond);

void bm_noise_bursts(benchmark::State& state) {
  const auto ch = minute();
  for (auto _ : state) benchmark::DoNotOptimize(noise_bursts(ch, 24000.0));
  state.SetItemsProcessed(state.iterations() * 24000 * 60);
}
BENCHMARK(bm_noise_bursts)->Unit(benchmark::kMillisecond);

}  // namespace
