/*
 * Times voice feature extraction on synthetic noise, with the separation it takes as input
 * computed before the timed loop.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "sound/hpss/test_signals.h"
#include "sound/voicefx/voice_envelope.h"
#include "sound/voicefx/voice_features.h"

namespace {

using namespace qvsound;

// One minute of a stereo song, with its separation computed once.
void bm_voice_features(benchmark::State& state) {
  const std::vector<std::vector<float>> ch = {testsig::noise(24000 * 60, 0.3, 1), testsig::noise(24000 * 60, 0.3, 2)};
  hpss::HpssOptions options;
  options.mode = hpss::HpssMode::Fast;
  const auto h = hpss::compute_hpss(ch, options, 24000.0);
  // A failed separation is reported as a skipped benchmark, since h.value() below needs a result.
  if (!h.ok()) {
    state.SkipWithError(h.message().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(voice::extract_voice_features(ch, &h.value(), 24000.0));
  // Counts frames, not samples of both channels: 1,440,000 per iteration.
  state.SetItemsProcessed(state.iterations() * 24000 * 60);
}
BENCHMARK(bm_voice_features)->Unit(benchmark::kMillisecond);

}  // namespace
