// One 1920 x 1080 float frame through the exported render call with one
// threshold step, beside a bare GPU round trip of the same bytes (upload,
// copy, read back), so the engine's overhead shows as the ratio of the two.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "plugin/engine/quorvel_engine.h"
#include "render/gpu/gpu.h"
#include "render/gpu/readback.h"

namespace {

constexpr uint32_t width = 1920, height = 1080;

void BM_EngineThresholdFrame(benchmark::State& state) {
  QvEngine* engine = qv_engine_new();
  if (!engine || qv_engine_set(engine, R"({"steps": [{"id": "threshold"}]})") != 0) {
    state.SkipWithError("no engine");
    return;
  }
  std::vector<float> in(size_t{width} * height * 4, 0.5f), out(in.size());
  for (auto _ : state) {
    if (qv_engine_render_rgba32f(engine, in.data(), width * 16, out.data(), width * 16, width, height, 2, 0, 0) != 0) {
      state.SkipWithError(qv_engine_last_error(engine));
      break;
    }
  }
  qv_engine_free(engine);
}

// One effect's default look on a 1920 x 1080 frame; the first render (its
// pipelines built) is reported apart as "first_ms".
void effect_frame(benchmark::State& state, const char* stack) {
  QvEngine* engine = qv_engine_new();
  if (!engine || qv_engine_set(engine, stack) != 0) {
    state.SkipWithError("no engine");
    return;
  }
  std::vector<float> in(size_t{width} * height * 4, 0.5f), out(in.size());
  auto render = [&] {
    return qv_engine_render_rgba32f(engine, in.data(), width * 16, out.data(), width * 16, width, height, 2, 0, 0);
  };
  const auto start = std::chrono::steady_clock::now();
  if (render() != 0) {
    state.SkipWithError(qv_engine_last_error(engine));
    qv_engine_free(engine);
    return;
  }
  state.counters["first_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  for (auto _ : state) {
    if (render() != 0) {
      state.SkipWithError(qv_engine_last_error(engine));
      break;
    }
  }
  qv_engine_free(engine);
}

void BM_BareRoundTrip(benchmark::State& state) {
  auto gpu = qv::Gpu::create({.pipeline_cache = false});
  if (!gpu.ok()) {
    state.SkipWithError("no GPU");
    return;
  }
  const uint64_t bytes = uint64_t{width} * height * 16;
  std::vector<float> in(bytes / 4, 0.5f);
  auto make = [&](WGPUBufferUsage usage) {
    WGPUBufferDescriptor d{};
    d.usage = usage;
    d.size = bytes;
    return qv::wgpu::Buffer::adopt(wgpuDeviceCreateBuffer((*gpu)->device(), &d));
  };
  auto upload = make(WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc);
  auto readback = make(WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead);
  for (auto _ : state) {
    wgpuQueueWriteBuffer((*gpu)->queue(), upload.get(), 0, in.data(), bytes);
    qv::Frame frame = (*gpu)->frame();
    wgpuCommandEncoderCopyBufferToBuffer(frame.encoder(), upload.get(), 0, readback.get(), 0, bytes);
    frame.submit();
    auto back = qv::read_buffer(**gpu, readback.get(), 0, bytes);
    benchmark::DoNotOptimize(back);
  }
}

BENCHMARK(BM_EngineThresholdFrame)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(effect_frame, empty_stack, R"({"steps": []})")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(effect_frame, retroMatrix, R"({"steps": [{"id": "retroMatrix"}]})")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_BareRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
