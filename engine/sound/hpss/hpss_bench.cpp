#include <benchmark/benchmark.h>

#include <vector>

#include "sound/hpss/hpss.h"
#include "sound/hpss/test_signals.h"

namespace {

using namespace qvsound;

// One minute of a stereo song at 24 kHz, in full and fast mode.
void bm_hpss(benchmark::State& state) {
  const std::vector<std::vector<float>> ch = {testsig::noise(24000 * 60, 0.3, 1), testsig::noise(24000 * 60, 0.3, 2)};
  hpss::HpssOptions options;
  options.mode = state.range(0) == 0 ? hpss::HpssMode::Full : hpss::HpssMode::Fast;
  for (auto _ : state) benchmark::DoNotOptimize(hpss::compute_hpss(ch, options, 24000.0));
  state.SetItemsProcessed(state.iterations() * 24000 * 60);
}
BENCHMARK(bm_hpss)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
