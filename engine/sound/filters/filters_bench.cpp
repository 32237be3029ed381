#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "sound/filters/filters.h"
#include "sound/filters/resample.h"
#include "sound/filters/test_noise.h"

namespace {

using namespace qvsound;
using qvsound::testing::noise;

// One minute of a stereo song at 44.1 kHz to 24 kHz.
void bm_resample(benchmark::State& state) {
  const auto in = noise(44100 * 60, 1);
  for (auto _ : state) benchmark::DoNotOptimize(webaudio::resample_to_24k(in, 44100.0));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}

// One minute of stereo at 24 kHz through the seven band chains.
void bm_filter_file(benchmark::State& state) {
  const std::vector<std::vector<float>> channels{noise(24000 * 60, 2), noise(24000 * 60, 3)};
  const auto config = detector::Config::from_settings(Settings());
  for (auto _ : state) benchmark::DoNotOptimize(detector::filter_file(channels, config, 24000.0));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(channels[0].size()));
}

// One 8.5-s piece through one four-stage chain.
void bm_chain(benchmark::State& state) {
  const auto in = noise(204000, 4);
  const auto chain = detector::Config::from_settings(Settings()).bands()[0];
  for (auto _ : state) benchmark::DoNotOptimize(webaudio::chain(chain, in));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}

}  // namespace

BENCHMARK(bm_resample)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_filter_file)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_chain)->Unit(benchmark::kMillisecond);
