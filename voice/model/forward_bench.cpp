// Speed of one full-size segment through the separation network on the GPU:
// the time of each stage (STFT, encoders, transformer, decoders, read-back,
// inverse STFT), the multiply-adds per second the network's products and
// convolutions reached, and beside them a plain single-thread CPU matrix
// product and the GPU kernel on one of the model's own matrix sizes.
//
// The random weights are written once into the build tree and reused.
// Usage: voice_forward_bench [--small] [--runs N]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "dsp/dsp.h"
#include "model/htdemucs.h"
#include "model/model_testing.h"
#include "separate/separate.h"
#include "tensor/gpu_tensors.h"

namespace {

using namespace qvvoice;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::vector<std::uint8_t> model_file(const std::filesystem::path& path, const ModelShape& shape) {
  if (std::filesystem::exists(path)) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  auto bytes = testing::safetensors_file(testing::sized_model_tensors("955717e8", shape, 4, 1));
  testing::write_bytes(path, bytes);
  return bytes;
}

// C = A B with A [m, k], B [k, n], row-major, one thread, i-k-j order.
double cpu_matmul_seconds(std::uint32_t m, std::uint32_t n, std::uint32_t k) {
  std::vector<float> a(std::size_t{m} * k, 0.5f), b(std::size_t{k} * n, 0.25f), c(std::size_t{m} * n, 0.0f);
  const auto t = Clock::now();
  for (std::uint32_t i = 0; i < m; ++i)
    for (std::uint32_t p = 0; p < k; ++p) {
      const float av = a[std::size_t{i} * k + p];
      const float* brow = b.data() + std::size_t{p} * n;
      float* crow = c.data() + std::size_t{i} * n;
      for (std::uint32_t j = 0; j < n; ++j) crow[j] += av * brow[j];
    }
  const double s = since(t);
  if (c[0] != 0.125f * static_cast<float>(k)) std::printf("(cpu product check: %g)\n", c[0]);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  bool small = false;
  int runs = 2;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--small") == 0) small = true;
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
  }
  ModelShape shape = small ? testing::small_shape(64) : ModelShape{};
  if (!small) shape.width = 512;
  const auto path = std::filesystem::path(QV_BENCH_FOLDER) / (small ? "bench-small.safetensors" : "bench-htdemucs.safetensors");
  auto loaded = load_model(ModelChoice::htdemucs, model_file(path, shape), shape);
  if (!loaded.ok()) {
    std::printf("model: %s\n", loaded.error().message().c_str());
    return 1;
  }
  qv::GpuOptions options;
  options.pipeline_cache = false;
  auto gpu = qv::Gpu::create(options);
  if (!gpu.ok()) {
    std::printf("gpu: %s\n", gpu.message().c_str());
    return 1;
  }
  std::printf("adapter: %s\nmodel: %s, channels %zu, transformer width %zu\n", gpu.value()->adapter().c_str(),
              small ? "small" : "full size", shape.channels, shape.width);
  GpuTensors device(gpu.value(), Tuner{});
  DeviceParams params(device);
  const HTDemucs& net = loaded.value().models.front();

  std::vector<float> left(segment_samples), right(segment_samples);
  for (std::size_t i = 0; i < segment_samples; ++i) {
    left[i] = static_cast<float>(0.3 * std::sin(0.01 * static_cast<double>(i)) + 0.1 * std::sin(0.37 * static_cast<double>(i)));
    right[i] = static_cast<float>(0.3 * std::sin(0.011 * static_cast<double>(i)));
  }
  for (int run = 0; run < runs; ++run) {
    std::map<std::string, double> t;
    auto stft = Stft::create(4096, 1024);
    auto mark = Clock::now();
    auto sl = stft->forward(left);
    auto sr = stft->forward(right);
    const auto frames = static_cast<std::uint32_t>(sl.value().size() / 2048);
    std::vector<float> cac = complex_to_cac(sl.value(), 4096);
    const auto cr = complex_to_cac(sr.value(), 4096);
    cac.insert(cac.end(), cr.begin(), cr.end());
    t["stft"] = since(mark);
    mark = Clock::now();
    const Tensor x = device.upload({1, 4, 2048, frames}, cac);
    const Tensor xt = mix_tensor(left, right, static_cast<std::uint32_t>(segment_samples), device);
    const std::uint64_t macs0 = device.multiply_adds();
    device.finish();
    t["upload"] = since(mark);
    mark = Clock::now();
    const auto forward_start = mark;
    auto out = htdemucs_forward(params, net, x, xt, [&](const char* stage) {
      device.finish();
      t[stage] = since(mark);
      mark = Clock::now();
    });
    const double network = since(forward_start);
    const std::uint64_t macs = device.multiply_adds() - macs0;
    mark = Clock::now();
    auto freq = device.read(out.value().spectrogram)->wait();
    auto time = device.read(out.value().waveform)->wait();
    t["read-back"] = since(mark);
    if (!freq.ok() || !time.ok()) {
      std::printf("read-back failed\n");
      return 1;
    }
    mark = Clock::now();
    const std::size_t plane = std::size_t{2} * 2048 * frames;
    for (std::size_t s = 0; s < 4; ++s) {
      for (std::size_t c = 0; c < 2; ++c) {
        auto spectrum = cac_data_to_complex(std::span<const float>(freq.value()).subspan((2 * s + c) * plane, plane), 2048, frames);
        auto samples = stft->inverse(spectrum.value(), segment_samples);
        (void)samples;
      }
    }
    t["istft"] = since(mark);
    std::printf("\nrun %d%s\n", run + 1, run == 0 ? " (includes building the pipelines)" : "");
    for (const char* stage : {"stft", "upload", "encoders", "transformer", "decoders", "read-back", "istft"}) {
      std::printf("  %-12s %9.1f ms\n", stage, t[stage] * 1e3);
    }
    std::printf("  network      %9.1f ms, %.2f G multiply-adds, %.2f G multiply-adds/s\n", network * 1e3,
                static_cast<double>(macs) * 1e-9, static_cast<double>(macs) / network * 1e-9);
  }

  // The first feed-forward product of the frequency tokens: [2688, 512] x [512, 2048] at full size.
  const std::uint32_t m = small ? 2688 : 2688, k = small ? 64 : 512, n = small ? 256 : 2048;
  const double cpu = cpu_matmul_seconds(m, n, k);
  const double macs = static_cast<double>(m) * n * k;
  std::vector<float> a(std::size_t{m} * k, 0.5f), b(std::size_t{k} * n, 0.25f);
  const Tensor ta = device.upload({m, k}, a), tb = device.upload({k, n}, b);
  device.finish();
  (void)device.matmul(ta, tb);
  device.finish();
  const auto g = Clock::now();
  const Tensor tc = device.matmul(ta, tb);
  device.finish();
  const double gpu_s = since(g);
  std::printf("\nmatrix product %u x %u x %u (%.2f G multiply-adds)\n  CPU, one thread, plain loops: %8.1f ms, %.2f G/s\n"
              "  GPU kernel:                   %8.1f ms, %.2f G/s\n",
              m, k, n, macs * 1e-9, cpu * 1e3, macs / cpu * 1e-9, gpu_s * 1e3, macs / gpu_s * 1e-9);
  return 0;
}
