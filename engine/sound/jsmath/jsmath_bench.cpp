/*
 * Times the scalar kernels, the batched logarithm and the quantile helper. The scalar ones share
 * one template; the other two have loops of their own. Inputs are filled before the timed loop, so
 * their setup is not measured.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "sound/jsmath/jsmath.h"
#include "sound/jsmath/script.h"

namespace {

using namespace qvsound;

template <double (*Fn)(double)>
void kernel(benchmark::State& state, double lo, double hi) {
  std::vector<double> xs(1024);
  // Even steps that stop short of hi: for -20 to 20 the step is 40/1024 and the last argument
  // 19.9609375.
  for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = lo + (hi - lo) * static_cast<double>(i) / 1024.0;
  for (auto _ : state) {
    for (const double x : xs) benchmark::DoNotOptimize(Fn(x));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(xs.size()));
}

void bm_sin(benchmark::State& s) { kernel<jsmath::chrome::sin>(s, -20.0, 20.0); }
void bm_cos(benchmark::State& s) { kernel<jsmath::chrome::cos>(s, -20.0, 20.0); }
void bm_exp(benchmark::State& s) { kernel<jsmath::chrome::exp>(s, -50.0, 50.0); }
void bm_log(benchmark::State& s) { kernel<jsmath::chrome::log>(s, 1e-6, 1e6); }
void bm_log10(benchmark::State& s) { kernel<jsmath::chrome::log10>(s, 1e-12, 1e6); }

// The same logarithms a list at a time.
void bm_log_many(benchmark::State& state) {
  std::vector<double> xs(1024), out(1024);
  // The same arguments as bm_log, so the two item rates compare directly.
  for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = 1e-6 + (1e6 - 1e-6) * static_cast<double>(i) / 1024.0;
  for (auto _ : state) {
    jsmath::chrome::log_many(xs, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(xs.size()));
}

// A 2-s block of 10-ms frames, as the band envelopes take their percentiles.
void bm_quantile(benchmark::State& state) {
  std::vector<float> v(200);
  // 7919 shares no factor with 200, so this visits 0 to 199 once each in shuffled order: 0, 119,
  // 38 and so on.
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>((i * 7919) % 200) / 200.0f;
  for (auto _ : state) benchmark::DoNotOptimize(js::quantile(std::span<const float>(v), 0.99));
}

BENCHMARK(bm_sin);
BENCHMARK(bm_cos);
BENCHMARK(bm_exp);
BENCHMARK(bm_log);
BENCHMARK(bm_log10);
BENCHMARK(bm_log_many);
BENCHMARK(bm_quantile);

}  // namespace
