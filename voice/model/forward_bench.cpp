// Speed of one full-size segment through the separation network on the GPU:
// the time of each stage (STFT, encoders, transformer, decoders, read-back,
// inverse STFT), the multiply-adds per second the network's products and
// convolutions reached, and in the same run OpenBLAS's multi-threaded sgemm
// on the transformer's matrix shapes, so the ratio reads the same on any
// machine.
//
// The first run includes readying the device as the chunked driver does
// (building every program the pass needs, at once).
//
// --kernels [linear|attention|conv] times single kernels at the full-size shapes instead (each tile
// candidate of the transformer's products, its attentions, and the largest convolutions); --tune DIR
// seeds DIR as the program does and runs with a kernel tuner on it (a new
// folder measures the program's first run); --tune-all DIR times every shape
// the run meets into DIR's cache, however flat (the texts the program
// carries are those files); --seconds S separates S seconds of music through
// the chunked driver and prints the process's peak memory; --profile waits
// for every dispatch of the last run and prints where its time went, per
// kernel kind and per shape; --plain runs the direct kernels without
// subgroups, as on a device that has none.
//
// The random weights are written once into the build tree and reused. Each
// run's network line gives the CPU seconds beside the wall time: on lavapipe
// that is the GPU's work, the steadier ratio when the machine is shared.
// Usage: voice_forward_bench [--small] [--runs N] [--kernels] [--tune DIR | --tune-all DIR] [--seconds S] [--profile] [--plain]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "autotune/autotune.h"
#include "dsp/dsp.h"
#include "model/htdemucs.h"
#include "model/model_testing.h"
#include "separate/separate.h"
#include "tensor/gpu_tensors.h"

#include <cblas.h>
#include <sys/resource.h>

namespace {

using namespace qvvoice;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Seconds of CPU the process has used (every thread): lavapipe's work,
// steadier than wall time on a shared machine.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

std::vector<std::uint8_t> model_file(const std::filesystem::path& path, const ModelShape& shape) {
  if (std::filesystem::exists(path)) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  auto bytes = testing::safetensors_file(testing::sized_model_tensors("955717e8", shape, 4, 1));
  testing::write_bytes(path, bytes);
  return bytes;
}

constexpr int blas_threads = 8;

struct Product {
  std::uint32_t m, k, n;
  const char* what;
};

// The transformer's products for one branch of `tokens` tokens at width 512.
std::vector<Product> transformer_products(std::uint32_t tokens, std::uint32_t width) {
  return {{tokens, width, width, "projection"}, {tokens, width, 4 * width, "feed-forward in"},
          {tokens, 4 * width, width, "feed-forward out"}};
}

// Seconds of OpenBLAS sgemm C = A B (row-major), best of three.
double blas_seconds(const Product& p) {
  std::vector<float> a(std::size_t{p.m} * p.k, 0.5f), b(std::size_t{p.k} * p.n, 0.25f), c(std::size_t{p.m} * p.n);
  double best = INFINITY;
  for (int r = 0; r < 3; ++r) {
    const auto t = Clock::now();
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, static_cast<int>(p.m), static_cast<int>(p.n), static_cast<int>(p.k),
                1.0f, a.data(), static_cast<int>(p.k), b.data(), static_cast<int>(p.n), 0.0f, c.data(), static_cast<int>(p.n));
    best = std::min(best, since(t));
  }
  if (c[0] != 0.125f * static_cast<float>(p.k)) std::printf("(sgemm check: %g)\n", c[0]);
  return best;
}

// Seconds of one GPU operation, best of `runs` after a first run that builds the pipeline.
template <typename F>
double gpu_seconds(GpuTensors& device, int runs, F op) {
  device.finish();
  (void)op();
  device.finish();
  double best = INFINITY;
  for (int r = 0; r < runs; ++r) {
    const auto t = Clock::now();
    (void)op();
    device.finish();
    best = std::min(best, since(t));
  }
  return best;
}

// Wall and CPU seconds of one GPU operation, the best of `runs` after a first run that builds the pipeline.
template <typename F>
std::pair<double, double> gpu_wall_cpu_seconds(GpuTensors& device, int runs, F op) {
  device.finish();
  (void)op();
  device.finish();
  std::pair<double, double> best{INFINITY, INFINITY};
  for (int r = 0; r < runs; ++r) {
    const auto t = Clock::now();
    const double cpu = cpu_seconds();
    (void)op();
    device.finish();
    best = {std::min(best.first, since(t)), std::min(best.second, cpu_seconds() - cpu)};
  }
  return best;
}

double rate(double macs, double seconds) { return macs / seconds * 1e-9; }

// OpenBLAS on the transformer's shapes of a segment, weighted as the network
// uses them: the multiply-adds per second it reaches over all of them.
double blas_transformer_rate(std::uint32_t width, std::uint32_t tokens_f, std::uint32_t tokens_t) {
  double macs = 0, seconds = 0;
  for (std::uint32_t tokens : {tokens_f, tokens_t}) {
    for (const Product& p : transformer_products(tokens, width)) {
      const double uses = p.n == p.k ? 4 : 1;  // q, k, v and out projections
      macs += uses * p.m * p.k * p.n;
      seconds += uses * blas_seconds(p);
    }
  }
  return rate(macs, seconds);
}

std::uint64_t peak_memory_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
  }
  return 0;
}

// Lines of a profile, slowest first (all of them when `top` is 0).
void device_profile_lines(const char* what, const std::map<std::string, GpuTensors::KernelTime>& lines, std::size_t top) {
  std::vector<std::pair<std::string, GpuTensors::KernelTime>> sorted(lines.begin(), lines.end());
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second.cpu_seconds > b.second.cpu_seconds; });
  double total = 0, cpu = 0;
  for (const auto& [name, t] : sorted) {
    total += t.seconds;
    cpu += t.cpu_seconds;
  }
  std::printf("\nprofile per %s (each dispatch waited for): %.1f ms in all, %.1f CPU seconds\n", what, total * 1e3, cpu);
  if (top > 0 && sorted.size() > top) sorted.resize(top);
  std::printf("   wall ms      %%    CPU s      %%  dispatches  G/s wall  G/CPU-s\n");
  for (const auto& [name, t] : sorted) {
    std::printf("  %9.1f %5.1f %8.2f %5.1f %5zu x", t.seconds * 1e3, 100 * t.seconds / total, t.cpu_seconds,
                100 * t.cpu_seconds / cpu, t.dispatches);
    if (t.multiply_adds > 0) {
      std::printf(" %7.2f %7.2f", rate(static_cast<double>(t.multiply_adds), t.seconds),
                  rate(static_cast<double>(t.multiply_adds), t.cpu_seconds));
    } else {
      std::printf("                ");
    }
    std::printf("  %s\n", name.c_str());
  }
}

// A direct candidate on a device with subgroups is timed without them too
// (best wall and CPU seconds of 2); nothing for the others.
template <typename F>
std::optional<std::pair<double, double>> plain_seconds(GpuTensors& device, std::size_t candidate, F op) {
  if (!device.subgroups() || !GpuTensors::is_direct(candidate)) return std::nullopt;
  device.use_subgroups(false);
  const auto seconds = gpu_wall_cpu_seconds(device, 2, op);
  device.use_subgroups(true);
  return seconds;
}

void time_kernels(GpuTensors& device, const std::string& which, std::uint32_t width, std::uint32_t tokens_f,
                  std::uint32_t tokens_t) {
  std::printf("\nsingle kernels (best of 2; G multiply-adds/s, and per CPU-second for the convolutions)\n");
  const auto names = GpuTensors::tile_candidates();
  for (std::uint32_t tokens : {tokens_f, tokens_t}) {
    if (which == "attention" || which == "conv") break;
    for (const Product& p : transformer_products(tokens, width)) {
      const double macs = static_cast<double>(p.m) * p.k * p.n;
      const Tensor a = device.upload({p.m, p.k}, std::vector<float>(std::size_t{p.m} * p.k, 0.5f));
      const Tensor w = device.upload({p.k, p.n}, std::vector<float>(std::size_t{p.k} * p.n, 0.25f));
      const Tensor bias = device.upload({p.n}, std::vector<float>(p.n, 1.0f));
      std::printf("  linear %u x %u x %u (%s): OpenBLAS %.1f", p.m, p.k, p.n, p.what, rate(macs, blas_seconds(p)));
      for (std::size_t i = 0; i < names.size(); ++i) {
        device.force_tile(i);
        const auto op = [&] { return device.linear(a, w, &bias); };
        std::printf(" | %zu: %.1f", i, rate(macs, gpu_seconds(device, 2, op)));
        if (const auto plain = plain_seconds(device, i, op)) std::printf(" (plain %.1f)", rate(macs, plain->first));
      }
      device.force_tile(std::nullopt);
      std::printf("\n");
    }
  }
  struct ConvCase {
    Shape x, w;
    ConvSpec spec;
  };
  // The encoders' and decoders' largest convolutions: 3x3 at the top and
  // bottom, the strided 8x1, a wide and a narrow 1x1, a narrow 1x3 and a
  // long time-branch 1x3.
  const ConvCase convs[] = {
      {{1, 48, 512, 336}, {96, 48, 3, 3}, {{1, 1}, {1, 1}}},  {{1, 384, 8, 336}, {768, 384, 3, 3}, {{1, 1}, {1, 1}}},
      {{1, 96, 128, 336}, {192, 96, 8, 1}, {{4, 1}, {2, 0}}}, {{1, 48, 512, 336}, {96, 48, 1, 1}, {}},
      {{512, 48, 1, 336}, {6, 48, 1, 3}, {{1, 1}, {0, 1}}},  {{512, 6, 1, 336}, {96, 6, 1, 1}, {}},
      {{1, 48, 1, 85995}, {96, 48, 1, 3}, {{1, 1}, {0, 1}}}};
  for (const ConvCase& c : convs) {
    if (which != "all" && which != "conv") break;
    const std::size_t xs = element_count(c.x), ws = element_count(c.w);
    const Tensor x = device.upload(c.x, std::vector<float>(xs, 0.5f));
    const Tensor w = device.upload(c.w, std::vector<float>(ws, 0.25f));
    const Tensor bias = device.upload({c.w[0]}, std::vector<float>(c.w[0], 1.0f));
    const std::uint32_t oh = conv_out_size(c.x[2], c.w[2], c.spec.stride[0], c.spec.padding[0], c.spec.dilation[0]);
    const std::uint32_t ow = conv_out_size(c.x[3], c.w[3], c.spec.stride[1], c.spec.padding[1], c.spec.dilation[1]);
    const double macs = static_cast<double>(c.x[0]) * oh * ow * c.w[0] * c.w[1] * c.w[2] * c.w[3];
    std::printf("  conv2d %s of %s:", shape_string(c.w).c_str(), shape_string(c.x).c_str());
    for (std::size_t i = 0; i < names.size(); ++i) {
      device.force_tile(i);
      const auto op = [&] { return device.conv2d(x, w, &bias, c.spec); };
      const auto [wall, cpu] = gpu_wall_cpu_seconds(device, 2, op);
      std::printf(" | %zu: %.1f, %.2f", i, rate(macs, wall), rate(macs, cpu));
      if (const auto plain = plain_seconds(device, i, op)) {
        std::printf(" (plain %.1f, %.2f)", rate(macs, plain->first), rate(macs, plain->second));
      }
    }
    device.force_tile(std::nullopt);
    std::printf("\n");
  }
  for (std::size_t i = 0; i < names.size(); ++i) std::printf("  candidate %zu: %s\n", i, names[i].c_str());
  if (which == "linear" || which == "conv") return;
  const std::pair<std::uint32_t, std::uint32_t> attentions[] = {
      {tokens_f, tokens_f}, {tokens_f, tokens_t}, {tokens_t, tokens_f}, {tokens_t, tokens_t}};
  for (const auto& [nq, nk] : attentions) {
    const Tensor q = device.upload({1, nq, width}, std::vector<float>(std::size_t{nq} * width, 0.01f));
    const Tensor kv = device.upload({1, nk, width}, std::vector<float>(std::size_t{nk} * width, 0.02f));
    const double macs = 2.0 * nq * nk * width;
    std::printf("  attention %u queries over %u keys:", nq, nk);
    for (std::size_t form : {0, 1}) {
      device.force_attention(form);
      std::printf(" | form %zu: %.1f", form, rate(macs, gpu_seconds(device, 2, [&] { return device.attention(q, kv, kv, 8); })));
    }
    device.force_attention(std::nullopt);
    std::printf("\n");
  }
}

void print_profile(const GpuTensors& device) {
  device_profile_lines("kind", device.kind_times(), 0);
  device_profile_lines("shape", device.shape_times(), 25);
}

}  // namespace

int main(int argc, char** argv) {
  bool small = false, profile = false, plain = false;
  std::string kernels;
  int runs = 2;
  double seconds = 0;
  std::optional<std::filesystem::path> tune, tune_all;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--small") == 0) small = true;
    if (std::strcmp(argv[i], "--profile") == 0) profile = true;
    if (std::strcmp(argv[i], "--plain") == 0) plain = true;
    if (std::strcmp(argv[i], "--kernels") == 0) kernels = i + 1 < argc && argv[i + 1][0] != '-' ? argv[++i] : "all";
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--tune") == 0 && i + 1 < argc) tune = argv[++i];
    if (std::strcmp(argv[i], "--tune-all") == 0 && i + 1 < argc) tune_all = argv[++i];
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::atof(argv[++i]);
  }
  openblas_set_num_threads(blas_threads);
  ModelShape shape = small ? testing::small_shape(64) : ModelShape{};
  if (!small) shape.width = 512;
  qv::GpuOptions options;
  options.pipeline_cache = false;
  options.shared_memory_blocks = false;
  auto gpu = qv::Gpu::create(options);
  if (!gpu.ok()) {
    std::printf("gpu: %s\n", gpu.message().c_str());
    return 1;
  }
  std::printf("adapter: %s\nmodel: %s, channels %zu, transformer width %zu\n", gpu.value()->adapter().c_str(),
              small ? "small" : "full size", shape.channels, shape.width);
  // The plain kernels' choices are kept apart from the subgroup kernels'.
  const auto cache = autotune_folder(plain ? tuning_device(gpu.value()->adapter_type(), gpu.value()->identity().backend)
                                           : tuning_device(*gpu.value()));
  Tuner tuner;
  if (tune) {
    if (auto seeded = seed_autotune(*tune); !seeded.ok()) {
      std::printf("tune: %s\n", seeded.message().c_str());
      return 1;
    }
    tuner = Tuner(*tune / cache);
  }
  if (tune_all) tuner = Tuner::every_shape(*tune_all / cache);
  GpuTensors device(gpu.value(), std::move(tuner));
  if (plain) device.use_subgroups(false);
  std::printf("direct kernels: %s\n", device.subgroups() ? "rows shared through subgroups" : "plain");
  // A segment's token counts: 8 frequency rows x 336 frames, and 1,344 time steps (a sixteenth at small size).
  const auto width = static_cast<std::uint32_t>(shape.width);
  const std::uint32_t tokens_f = 2688, tokens_t = 1344;
  if (!kernels.empty()) {
    time_kernels(device, kernels, width, tokens_f, tokens_t);
    return 0;
  }

  const auto path = std::filesystem::path(QV_BENCH_FOLDER) / (small ? "bench-small.safetensors" : "bench-htdemucs.safetensors");
  auto loaded = load_model(ModelChoice::htdemucs, model_file(path, shape), shape);
  if (!loaded.ok()) {
    std::printf("model: %s\n", loaded.error().message().c_str());
    return 1;
  }
  DeviceParams params(device);
  const HTDemucs& net = loaded.value().models.front();
  std::printf("peak memory with the model loaded: %.2f GiB\n", static_cast<double>(peak_memory_kib()) / (1 << 20));

  if (seconds > 0) {
    const auto n = static_cast<std::size_t>(seconds * model_rate_hz);
    std::vector<float> left(n), right(n);
    for (std::size_t i = 0; i < n; ++i) {
      left[i] = static_cast<float>(0.3 * std::sin(0.01 * static_cast<double>(i)));
      right[i] = static_cast<float>(0.3 * std::sin(0.013 * static_cast<double>(i)));
    }
    const auto t = Clock::now();
    prepare_segment(device, net);
    auto stems = separate(params, loaded.value(), left, right, model_rate_hz);
    if (!stems.ok()) {
      std::printf("separation: %s\n", stems.error().message().c_str());
      return 1;
    }
    std::printf("\n%.1f s of music separated in %.1f s; peak memory %.2f GiB; %zu shapes tuned\n", seconds, since(t),
                static_cast<double>(peak_memory_kib()) / (1 << 20), device.tuner().measured());
    return 0;
  }

  double best_rate = 0;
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
    const std::size_t tuned0 = device.tuner().measured();
    const std::size_t built0 = device.programs_built();
    const double building0 = device.build_seconds();
    device.profile(profile && run + 1 == runs);
    mark = Clock::now();
    const auto forward_start = mark;
    const double cpu_start = cpu_seconds();
    // As the driver does before its first segment; part of the first run.
    if (run == 0) {
      prepare_segment(device, net);
      t["prepare"] = since(mark);
      mark = Clock::now();
    }
    auto out = htdemucs_forward(params, net, x, xt, [&](const char* stage) {
      device.finish();
      t[stage] = since(mark);
      mark = Clock::now();
    });
    const double network = since(forward_start);
    const double network_cpu = cpu_seconds() - cpu_start;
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
    std::printf("\nrun %d%s, %zu shapes tuned, %zu programs built in %.1f s\n", run + 1,
                run == 0 ? " (includes building the pipelines)" : "", device.tuner().measured() - tuned0,
                device.programs_built() - built0, device.build_seconds() - building0);
    for (const char* stage : {"stft", "upload", "prepare", "encoders", "transformer", "decoders", "read-back", "istft"}) {
      if (t.count(stage) > 0) std::printf("  %-12s %9.1f ms\n", stage, t[stage] * 1e3);
    }
    const double gpu_rate = static_cast<double>(macs) / network * 1e-9;
    std::printf("  network      %9.1f ms (%.1f s of CPU), %.2f G multiply-adds, %.2f G multiply-adds/s\n", network * 1e3,
                network_cpu, static_cast<double>(macs) * 1e-9, gpu_rate);
    if (!(profile && run + 1 == runs)) best_rate = std::max(best_rate, gpu_rate);
  }
  if (profile) print_profile(device);
  // Before OpenBLAS, whose thread buffers are the benchmark's own.
  std::printf("\npeak memory %.2f GiB\n", static_cast<double>(peak_memory_kib()) / (1 << 20));
  const double blas = blas_transformer_rate(width, tokens_f, tokens_t);
  std::printf("OpenBLAS sgemm (%d threads) on the transformer's shapes: %.2f G multiply-adds/s; best network run / sgemm %.3f\n",
              blas_threads, blas, best_rate / blas);
  return 0;
}
