// Frames through the exported render call, and the first frame of a new
// process with Mesa's shader cache off.
//
// Steady frames (1920 x 1080, pipelines built): the empty stack, one
// threshold step, the step with one sound move, and a bare GPU round trip of
// the same bytes (upload, copy, read back), and the GPU work of an empty-stack
// frame recorded pass by pass without the host copies, which shows what the
// passes alone cost against the bare round trip. Cold first frames (64 x 64,
// engine creation and qv_engine_set included) run in a child process each:
// a plain threshold stack, the stack with one sound move, and the moves post
// pass. Each effect's cold process then renders one 1920 x 1080 frame too
// and reports its own peak memory ("peak_MiB": creation, set, both frames).
// The run ends with the ratios the engine is held to, and a row per effect:
// cold first frame, steady 1080p frame over the empty stack by wall and by
// CPU time, and the peak memory. Steady frames report the CPU time of the
// whole process (the software GPU's threads included) beside the wall time:
// the work, whatever else loads the machine. Each cold row also gives the
// size of its largest program ("wgsl_kB", the text as compiled), and
// `engine_bench --programs <id>` lists every program of one effect's cold
// first frame: its text's size and the times of its passes, each submitted
// on its own (a first pass holds the program's compile on a GPU that
// compiles at first use); `engine_bench --passes <id>` times every pass of
// its steady 1080p frames the same way, by wall and by the process's CPU
// time, which the CPU ratio counts (copies recorded between passes count
// towards the pass after them). For --cold, --programs and --passes,
// `<id>Moves` is the effect with one live sound move. A stack that carries
// history (kinetic trace) walks every step from the start on a still
// render: its steady row plays the clip, one new frame a render, and its
// still walk (8 steps at 0.25 s) shows only in first_ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/child_run.h"
#include "plugin/engine/quorvel_engine.h"
#include "plugin/io/io.h"
#include "plugin/spec/spec.h"
#include "render/graph/passes/passes.h"
#include "render/gpu/gpu.h"
#include "render/gpu/pass_timing.h"
#include "render/gpu/readback.h"
#include "render/fx/vector_tiling/shape_atlas.h"
#include "render/pipeline/program_sizes.h"
#include "render/shared/moves_post/moves_post.h"
#include "sound/moves/test_song.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr uint32_t width = 1920, height = 1080;

// Effects with a row of their own: a steady frame with the render defaults
// and a cold first frame each, beside the empty stack.
constexpr const char* effect_rows[] = {"ascii", "asciiGhost", "blockMosaic", "blockify", "brandGenerator2", "bricks", "capsuleCloud", "cctv", "contour", "contourMap", "contourType", "crossStitch", "crosshatch", "crtScreen", "crystal", "dataHatch", "dither", "dithertext", "driftLines", "edge", "emberVeil", "embroidery", "filmPrism", "glassDispersion", "glitch", "glitchGrid", "glyphMatrix", "glyphStudio", "gridGlyph", "halftone", "holo", "hudTracker", "inscribe", "kilim", "kineticTrace", "lightPlay", "matrix", "numberField", "outline", "paperPrint", "particleBrush", "pattern", "pixelCode", "pixelDither", "pixelPoster", "pixelSort", "quadtreeZoom", "rainReveal", "retroMatrix", "ribbonScan", "riso", "risoGlow", "scatterMosaic", "sparkField", "stardust", "stitchPoster", "symbolMatrix", "thermal", "toneGeometry", "vectorTiling", "vhs", "voronoi", "wave", "wordMosaic"};
std::string self_path;

// A one-second song whose mix lane holds 0.5, in the song cache below HOME.
std::string song_file() {
  fs::path songs = fs::path(std::getenv("HOME")) / "Library" / "Caches" / "Quorvel" / "Songs";
  fs::create_directories(songs);
  fs::path file = songs / "bench_song.json";
  std::ofstream(file) << qvsound::testing::analysis_document(1.0, {{"mix", std::vector<double>(101, 0.5), {}}}).dump();
  return file.string();
}

std::string stack(const std::string& name) {
  if (name == "empty") return R"({"steps": []})";
  if (name == "ditherDiffusion")
    return R"({"steps": [{"id": "dither", "params": {"pattern": "fs", "errorDiffusion": true}}]})";
  if (name == "ditherHilbert") return R"({"steps": [{"id": "dither", "params": {"pattern": "hilbert"}}]})";
  if (name == "ditherClash")
    return R"({"steps": [{"id": "dither", "params": {"palette": "zx", "paletteMix": "clash"}}]})";
  if (name == "ditherMoving") return R"({"steps": [{"id": "dither", "params": {"scatterX": 4}}]})";
  if (name == "risoGlowMoving") return R"({"steps": [{"id": "risoGlow", "params": {"scatterX": 4}}]})";
  if (name == "patternMoving") return R"({"steps": [{"id": "pattern", "params": {"scatterX": 4}}]})";
  if (name == "vectorTilingHostile") {
    // Five user drawings past the reader's bounds: each slot is drawn blank.
    std::string many = R"(<svg viewBox=\"0 0 10 10\">)";
    for (int i = 0; i < 300; ++i) many += R"(<rect width=\"1\" height=\"1\"/>)";
    const std::string slot = "\"" + many + "</svg>\"";
    return R"({"steps": [{"id": "vectorTiling", "params": {"customVectors": [)" + slot + "," + slot + "," + slot +
           "," + slot + "," + slot + "]}}]}";
  }
  // About 518k cells at 4K and, on the bench's half-covered grey, no subject
  // cell: every seed and reseed walks the whole grid.
  if (name == "stitchPosterSmallStitch") return R"({"steps": [{"id": "stitchPoster", "params": {"stitch": 4}}]})";
  // "<effect>Moves": the effect with one live sound move (a sonar lift on
  // the whole picture), e.g. "thresholdMoves".
  if (const std::string tail = "Moves"; name.size() > tail.size() && name.ends_with(tail)) {
    const std::string id = name.substr(0, name.size() - tail.size());
    if (qv::find_effect(qv::spec(), id))
      return R"({"sound": {"analysisPath": ")" + song_file() + R"(", "fps": 30}, "steps": [{"id": ")" + id +
             R"(", "params": {"moves": [{"id": "m", "area": "whole", "field": "sonar", "sig": "mix", "mark": "lift", )"
             R"("intensity": 0.8}]}}]})";
  }
  // An effect held out of the embedded effects list has no look: it is drawn
  // from its own fallbacks, which are its render defaults.
  if (!qv::find_effect(qv::spec(), name)) return R"({"steps": [{"id": ")" + name + R"(", "params": {}}]})";
  return R"({"steps": [{"id": ")" + name + R"("}]})";
}

// Renders one frame of `name`'s stack on `engine`; false with the error text.
// The host rows are filled once, outside the timed frames.
bool render(QvEngine* engine, uint32_t w, uint32_t h, std::vector<float>& in, std::vector<float>& out,
            std::string& error) {
  if (in.size() != size_t{w} * h * 4) in.assign(size_t{w} * h * 4, 0.5f);
  if (out.size() != in.size()) out.assign(in.size(), 0.0f);
  if (qv_engine_render_rgba32f(engine, in.data(), w * 16, out.data(), w * 16, w, h, 2, 0, 0.25) == 0) return true;
  error = qv_engine_last_error(engine);
  return false;
}

// Steady frames of one engine. A stack that carries history walks its steps
// from the start on every still render; a host playing the clip hands it its
// frames, and each new frame takes one step: that is its steady frame.
class SteadyFrames {
 public:
  SteadyFrames(QvEngine* engine, uint32_t w, uint32_t h) : engine_(engine), w_(w), h_(h) {}

  // A still render at 0.25 s; it tells whether the stack walks.
  bool first(std::string& error) {
    if (!render(engine_, w_, h_, in_, out_, error)) return false;
    uint64_t walked = 0;
    qv_engine_walked(engine_, &walked, nullptr, nullptr);
    walks_ = walked > 0;
    return true;
  }
  // Three frames after the first, untimed: a stack's second frame can still
  // take builds the first did not need (holo's takes about 0.4 s more than
  // its steady frames), and for a stack that walks the first played frame
  // walks to its time.
  bool start_playing(std::string& error) {
    for (int i = 0; i < 3; ++i)
      if (!next(error)) return false;
    return true;
  }
  bool next(std::string& error) {
    if (!walks_) return render(engine_, w_, h_, in_, out_, error);
    // Whole frames, so each render takes exactly one step.
    const double seconds = static_cast<double>(++frame_) / 30.0;
    if (qv_engine_render_clip_rgba32f(engine_, in_.data(), w_ * 16, out_.data(), w_ * 16, w_, h_, 2, 0, same_frame,
                                      &in_, seconds, 30.0) == 0)
      return true;
    error = qv_engine_last_error(engine_);
    return false;
  }

 private:
  // A clip whose every frame is the picture `user` points to.
  static int32_t same_frame(void* user, int64_t, float* destination, size_t row_bytes, uint32_t width,
                            uint32_t height) {
    const auto& picture = *static_cast<const std::vector<float>*>(user);
    if (row_bytes != size_t{width} * 16 || picture.size() != size_t{width} * height * 4) return 1;
    std::memcpy(destination, picture.data(), picture.size() * sizeof(float));
    return 0;
  }

  QvEngine* engine_;
  uint32_t w_, h_;
  std::vector<float> in_, out_;
  bool walks_ = false;
  // The clip frame played last; the still render is at 0.25 s.
  uint64_t frame_ = 8;
};

void frame_rows(benchmark::State& state, const std::string& name, uint32_t w, uint32_t h);

void BM_Frame(benchmark::State& state, const std::string& name) { frame_rows(state, name, width, height); }

// The same at 3840 x 2160.
void BM_Frame4k(benchmark::State& state, const std::string& name) { frame_rows(state, name, 3840, 2160); }

void frame_rows(benchmark::State& state, const std::string& name, uint32_t w, uint32_t h) {
  QvEngine* engine = qv_engine_new();
  if (!engine || qv_engine_set(engine, stack(name).c_str()) != 0) {
    state.SkipWithError(engine ? qv_engine_last_error(engine) : "no engine");
    if (engine) qv_engine_free(engine);
    return;
  }
  SteadyFrames steady(engine, w, h);
  std::string error;
  // The first frame builds the pipelines.
  const auto start = std::chrono::steady_clock::now();
  if (!steady.first(error)) state.SkipWithError(error.c_str());
  state.counters["first_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!steady.start_playing(error)) state.SkipWithError(error.c_str());
  for (auto _ : state) {
    if (!steady.next(error)) {
      state.SkipWithError(error.c_str());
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
  std::vector<float> in(bytes / 4, 0.5f), out(bytes / 4, 0.0f);
  auto upload = (*gpu)->buffer(bytes, WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc, "bench.upload");
  auto readback = (*gpu)->buffer(bytes, WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead, "bench.readback");
  for (auto _ : state) {
    wgpuQueueWriteBuffer((*gpu)->queue(), upload.get(), 0, in.data(), bytes);
    qv::Frame frame = (*gpu)->frame();
    wgpuCommandEncoderCopyBufferToBuffer(frame.encoder(), upload.get(), 0, readback.get(), 0, bytes);
    frame.submit();
    // Into host rows of the caller's, as the engine's read-back does.
    auto back = qv::read_mapped(**gpu, readback.get(), 0, bytes, [&](std::span<const std::byte> b) {
      std::memcpy(out.data(), b.data(), b.size());
    });
    benchmark::DoNotOptimize(back);
    benchmark::DoNotOptimize(out.data());
  }
}

// The GPU work of one steady empty-stack frame (transfer 2, no staging on
// the CPU side), or one piece of it: "copies" (staging -> upload and
// out_storage -> readback), "read", "background", "composite", "write", or
// "all" of them in the engine's order; "clear" is a pass that only clears a
// working picture, the part of the read and composite passes that their
// drawing overwrites. Each iteration submits and waits.
void BM_EmptyPasses(benchmark::State& state, const std::string& which) {
  auto made = qv::Gpu::create({.pipeline_cache = false});
  if (!made.ok()) {
    state.SkipWithError("no GPU");
    return;
  }
  qv::Gpu& gpu = **made;
  const uint64_t bytes = uint64_t{width} * height * 16;
  auto programs = std::make_shared<const qv::IoPipelines>(qv::IoPipelines::create(gpu));
  qv::IoGpu io(gpu, programs);
  auto passes = qv::Passes::create(gpu);
  if (!passes.ok()) {
    state.SkipWithError(passes.message().c_str());
    return;
  }
  auto staging = gpu.buffer(bytes, WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc, "bench.staging");
  auto upload = gpu.buffer(bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst, "bench.upload");
  auto out_storage = gpu.buffer(bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc, "bench.out");
  auto readback = gpu.buffer(bytes, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, "bench.readback");
  const qv::Size size{width, height};
  qv::Target picture = gpu.target(size, "bench.picture");
  qv::Target scene = gpu.target(size, "bench.scene");
  qv::Target final_picture = gpu.target(size, "bench.final");
  qv::IoParams params;
  params.width = width;
  params.height = height;
  params.stride_u32 = 4.0 * width;
  params.transfer = 2;
  params.light = 1;
  auto has = [&](const char* piece) { return which == "all" || which == piece; };
  auto record = [&]() -> bool {
    qv::Frame frame = gpu.frame();
    qv::PassCounters counters;
    if (has("copies")) wgpuCommandEncoderCopyBufferToBuffer(frame.encoder(), staging.get(), 0, upload.get(), 0, bytes);
    if (has("read")) io.encode_read(gpu, frame, {upload.get(), 0, bytes}, picture, params);
    if (has("background") && !passes->background(gpu, frame, scene, {0, 0, 0, 1}).ok()) return false;
    if (has("composite") && !passes->composite(gpu, frame, counters, scene, picture, final_picture, {}).ok())
      return false;
    if (which == "clear") frame.pass("bench.clear", picture.view.get(), false, {});
    if (has("write")) io.encode_write(gpu, frame, final_picture, {out_storage.get(), 0, bytes}, params);
    if (has("copies"))
      wgpuCommandEncoderCopyBufferToBuffer(frame.encoder(), out_storage.get(), 0, readback.get(), 0, bytes);
    frame.submit();
    gpu.done();
    return true;
  };
  // The first frame builds the pipelines.
  if (!record()) state.SkipWithError("recording failed");
  for (auto _ : state) {
    if (!record()) {
      state.SkipWithError("recording failed");
      break;
    }
  }
}

// Reading user drawings a host could be handed: the costliest within the
// vector engraving's bounds and some just past them (refused early). Each
// iteration reads every document once; the counter is the slowest one.
std::vector<std::string> hostile_drawings() {
  auto repeat = [](const std::string& piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::string head = R"(<svg viewBox="0 0 100 100">)";
  std::string zigzag = "0,0";
  for (int i = 1; i < 700; ++i) zigzag += " " + std::to_string(i * 0.14) + "," + (i % 2 ? "100" : "0");
  std::string cubics = "M0 0";
  for (int i = 0; i < 500; ++i) cubics += " c 100 100 -100 100 0 200";
  return {
      head + R"(<polygon points=")" + zigzag + R"("/></svg>)",
      head + repeat(R"(<rect x="0" y="0" width="100" height="100"/>)", 256) + "</svg>",
      head + R"(<path d="M0 0)" + repeat(" l0.01 0.006", 16000) + R"(Z"/></svg>)",
      head + R"(<path d=")" + cubics + R"(Z"/></svg>)",
      "<svg" + repeat("<path d=\"M0 0", 18000),
      head + repeat(R"(<rect width="1" height="1"/>)", 9000) + "</svg>",
      head + R"(<path d="M0 0)" + repeat(" L1 1", 40000) + R"("/></svg>)",
  };
}

void BM_HostileSvg(benchmark::State& state) {
  const std::vector<std::string> drawings = hostile_drawings();
  double slowest_ms = 0;
  for (auto _ : state) {
    for (const std::string& d : drawings) {
      const auto start = std::chrono::steady_clock::now();
      auto field = qv::fx::vector_tiling::build_shape_sdf(d);
      benchmark::DoNotOptimize(field);
      slowest_ms = std::max(
          slowest_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  state.counters["slowest_ms"] = slowest_ms;
}

// ---- cold first frames, each in a process of its own ---------------------------

// The moves post pass with one lift on a 4 x 4 picture.
int cold_moves_post() {
  auto gpu = qv::Gpu::create({.pipeline_cache = false});
  if (!gpu.ok()) return 1;
  const qv::Size size{4, 4};
  std::vector<std::byte> black(16 * 8, std::byte{0});
  auto picture = (*gpu)->upload(size, WGPUTextureFormat_RGBA16Float, black, "bench.picture");
  if (!picture.ok()) return 1;
  qv::shared::MovesPost post = qv::shared::MovesPost::create(**gpu);
  qv::blocks::MovesParams moves;
  moves.head = {1, 1, 0, 0};
  moves.moves[0] = {7, 1, 1, 1};
  moves.moves[1] = {0, 0.1f, 3, 3};
  (void)post.scratch(**gpu, size);
  qv::Target out = (*gpu)->target(size, "bench.out");
  qv::Frame frame = (*gpu)->frame();
  if (!post.apply_block(frame, out, *picture, 8, moves, false).ok()) return 1;
  frame.submit();
  return qv::read_pixels(**gpu, out).ok() ? 0 : 1;
}

// Runs one cold case in this process and prints its seconds, the seconds of
// engine creation and set, and, after one more frame at 1920 x 1080 for an
// effect, the process's peak memory.
int cold(const std::string& name) {
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  double set_seconds = 0;
  if (name == "movesPost") {
    status = cold_moves_post();
  } else {
    QvEngine* engine = qv_engine_new();
    std::vector<float> in, out;
    std::string error;
    const bool set = engine && qv_engine_set(engine, stack(name).c_str()) == 0;
    const auto after_set = std::chrono::steady_clock::now();
    if (!set || !render(engine, 64, 64, in, out, error)) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), engine ? qv_engine_last_error(engine) : "no engine");
      status = 1;
    }
    const auto first = std::chrono::steady_clock::now();
    if (status == 0 && !render(engine, width, height, in, out, error)) {
      std::fprintf(stderr, "%s at %ux%u: %s\n", name.c_str(), width, height, qv_engine_last_error(engine));
      status = 1;
    }
    if (engine) qv_engine_free(engine);
    set_seconds = std::chrono::duration<double>(after_set - start).count();
    const double seconds = std::chrono::duration<double>(first - start).count();
    std::printf("%.6f %.6f %.3f\n", seconds, set_seconds, qv::own_peak_mib());
    // Then one line per program: its text's bytes and its label.
    for (const qv::ProgramSize& p : qv::program_sizes()) std::printf("%zu %s\n", p.wgsl_bytes, p.label.c_str());
    return status;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.6f %.6f %.3f\n", seconds, set_seconds, qv::own_peak_mib());
  return status;
}

// One effect's cold first frame at 64 x 64 with every pass timed on its
// own, then a table: per program its text's size and its passes' times.
int programs(const std::string& name) {
  qv::pass_timing::enable(true);
  QvEngine* engine = qv_engine_new();
  std::vector<float> in, out;
  std::string error;
  const bool ok = engine && qv_engine_set(engine, stack(name).c_str()) == 0 && render(engine, 64, 64, in, out, error);
  if (!ok) std::fprintf(stderr, "%s: %s\n", name.c_str(), engine ? qv_engine_last_error(engine) : "no engine");
  if (engine) qv_engine_free(engine);
  std::map<std::string, std::vector<double>> passes;
  for (const qv::pass_timing::PassTime& t : qv::pass_timing::taken()) passes[t.label].push_back(t.ms);
  std::printf("%-48s %10s %10s %10s\n", "program", "WGSL kB", "first ms", "later ms");
  for (const qv::ProgramSize& p : qv::program_sizes()) {
    auto it = passes.find(p.label);
    double first = -1, later = 0;
    if (it != passes.end()) {
      first = it->second.front();
      for (size_t i = 1; i < it->second.size(); ++i) later += it->second[i];
    }
    std::printf("%-48s %10.1f %10.1f %10.1f\n", p.label.c_str(), p.wgsl_bytes / 1024.0, first, later);
  }
  std::printf("peak %.0f MiB\n", qv::own_peak_mib());
  return ok ? 0 : 1;
}

// One effect's steady 1920 x 1080 frames with every pass timed on its own:
// per label the mean wall and CPU time of a frame after the untimed ones,
// slowest first.
int passes(const std::string& name) {
  QvEngine* engine = qv_engine_new();
  SteadyFrames steady(engine, width, height);
  std::string error;
  bool ok = engine && qv_engine_set(engine, stack(name).c_str()) == 0 && steady.first(error) &&
            steady.start_playing(error);
  constexpr int frames = 3;
  // The first frame with every pass submitted on its own still builds
  // shader variants on lavapipe: turning timing on again drops its times.
  qv::pass_timing::enable(true);
  if (ok) ok = steady.next(error);
  qv::pass_timing::enable(true);
  for (int i = 0; ok && i < frames; ++i) ok = steady.next(error);
  qv::pass_timing::enable(false);
  if (!ok) std::fprintf(stderr, "%s: %s\n", name.c_str(), engine ? qv_engine_last_error(engine) : "no engine");
  if (engine) qv_engine_free(engine);
  struct Sum {
    double ms = 0, cpu_ms = 0;
    int count = 0;
  };
  std::map<std::string, Sum> sums;
  Sum total;
  for (const qv::pass_timing::PassTime& t : qv::pass_timing::taken()) {
    for (Sum* s : {&sums[t.label], &total}) {
      s->ms += t.ms / frames;
      s->cpu_ms += t.cpu_ms / frames;
    }
    sums[t.label].count += 1;
  }
  std::vector<std::pair<double, std::string>> rows;
  for (const auto& [label, sum] : sums) rows.emplace_back(sum.ms, label);
  std::sort(rows.rbegin(), rows.rend());
  std::printf("%-48s %10s %10s %8s\n", "pass", "ms/frame", "CPU ms", "count");
  for (const auto& [ms, label] : rows)
    std::printf("%-48s %10.1f %10.1f %8d\n", label.c_str(), ms, sums[label].cpu_ms, sums[label].count / frames);
  std::printf("%-48s %10.1f %10.1f\n", "all passes", total.ms, total.cpu_ms);
  return ok ? 0 : 1;
}

void BM_ColdFirstFrame(benchmark::State& state, const std::string& name) {
  for (auto _ : state) {
    // A fresh HOME has no pipeline cache file.
    const fs::path home = fs::temp_directory_path() / ("qv_cold_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(home);
    fs::create_directories(home);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      if (v.rfind("HOME=", 0) != 0 && v.rfind("MESA_SHADER_CACHE_DISABLE=", 0) != 0) env_text.emplace_back(v);
    }
    env_text.push_back("HOME=" + home.string());
    env_text.push_back("MESA_SHADER_CACHE_DISABLE=true");
    const qv::ChildRun run = qv::run_child(self_path, {self_path, "--cold", name}, &env_text);
    fs::remove_all(home);
    if (!run.ok || run.out.empty()) {
      state.SkipWithError(("the cold run of " + name + " failed").c_str());
      break;
    }
    const std::string& text = run.out;
    char* rest = nullptr;
    state.SetIterationTime(std::strtod(text.c_str(), &rest));
    // Of that, engine creation and qv_engine_set.
    state.counters["set_s"] = std::strtod(rest, &rest);
    state.counters["peak_MiB"] = std::strtod(rest, &rest);
    // The largest program of the run.
    double largest = 0;
    for (size_t at = text.find('\n'); at != std::string::npos && at + 1 < text.size(); at = text.find('\n', at + 1))
      largest = std::max(largest, std::strtod(text.c_str() + at + 1, nullptr));
    state.counters["wgsl_kB"] = largest / 1024.0;
  }
}

// Keeps every run's time per iteration, in milliseconds, by name; with
// repetitions, the median of them (the other aggregates are not times).
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      if (r.error_occurred || r.iterations == 0) continue;
      times[r.run_name.function_name] = r.GetAdjustedRealTime();
      cpu[r.run_name.function_name] = r.GetAdjustedCPUTime();
      if (auto peak = r.counters.find("peak_MiB"); peak != r.counters.end()) peaks[r.run_name.function_name] = peak->second;
      if (auto kb = r.counters.find("wgsl_kB"); kb != r.counters.end()) wgsl[r.run_name.function_name] = kb->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times, cpu, peaks, wgsl;
};

void print_ratios(const Recorder& recorded) {
  const std::map<std::string, double>& t = recorded.times;
  auto in = [](const std::map<std::string, double>& m, const std::string& name) {
    auto it = m.find(name);
    return it == m.end() ? -1.0 : it->second;
  };
  auto at = [&](const std::string& name) { return in(t, name); };
  struct Line {
    const char* what;
    double value;
    double target;
  };
  const double empty = at("Frame/empty"), bare = at("BareRoundTrip");
  auto ratio = [](double a, double b) { return a < 0 || b <= 0 ? -1.0 : a / b; };
  const Line lines[] = {
      {"threshold step / empty stack (1920x1080)", ratio(at("Frame/threshold"), empty), 2.5},
      {"threshold with one sound move / empty stack", ratio(at("Frame/thresholdMoves"), empty), 3.0},
      {"dither with error diffusion / empty stack", ratio(at("Frame/ditherDiffusion"), empty), 4.0},
      {"dither with the Hilbert walk / empty stack", ratio(at("Frame/ditherHilbert"), empty), 4.0},
      {"dither, ZX Spectrum one pair per block / empty stack", ratio(at("Frame/ditherClash"), empty), 4.0},
      {"dither moving cells / empty stack", ratio(at("Frame/ditherMoving"), empty), 4.0},
      {"risoGlow moving blocks / empty stack", ratio(at("Frame/risoGlowMoving"), empty), 3.0},
      {"pattern moving cells / empty stack", ratio(at("Frame/patternMoving"), empty), 3.0},
      {"vectorTiling, five refused user drawings / empty", ratio(at("Frame/vectorTilingHostile"), empty), 4.0},
      {"hostile SVG drawings, all read once / 7 x 5 ms", ratio(at("HostileSvg"), 35), 1.0},
      {"empty stack / bare upload, copy and read-back", ratio(empty, bare), 1.3},
      {"stitch poster at 4K, stitch 4, no subject cell / 4K empty stack",
       ratio(at("Frame4k/stitchPosterSmallStitch"), at("Frame4k/empty")), 4.0},
      {"empty-stack GPU passes alone / bare round trip", ratio(at("EmptyPasses/all"), bare), -1},
      {"  read pass alone / bare round trip", ratio(at("EmptyPasses/read"), bare), -1},
      {"  background pass alone / bare round trip", ratio(at("EmptyPasses/background"), bare), -1},
      {"  composite pass alone / bare round trip", ratio(at("EmptyPasses/composite"), bare), -1},
      {"  write pass alone / bare round trip", ratio(at("EmptyPasses/write"), bare), -1},
      {"  two buffer copies alone / bare round trip", ratio(at("EmptyPasses/copies"), bare), -1},
      {"  a clear alone / bare round trip", ratio(at("EmptyPasses/clear"), bare), -1},
      {"cold first frame, plain threshold / 5 s", ratio(at("ColdFirstFrame/threshold"), 5000), 1.0},
      {"cold first frame, one sound move / 20 s", ratio(at("ColdFirstFrame/thresholdMoves"), 20000), 1.0},
      {"cold moves post pass / 15 s", ratio(at("ColdFirstFrame/movesPost"), 15000), 1.0},
  };
  std::printf("\n%-50s %8s %8s\n", "ratio", "value", "target");
  for (const Line& l : lines) {
    if (l.target < 0) {
      // A breakdown without a target of its own.
      if (l.value < 0)
        std::printf("%-50s %8s %8s\n", l.what, "-", "-");
      else
        std::printf("%-50s %8.2f %8s\n", l.what, l.value, "-");
    } else if (l.value < 0) {
      std::printf("%-50s %8s %8.2f\n", l.what, "-", l.target);
    } else {
      std::printf("%-50s %8.2f %8.2f%s\n", l.what, l.value, l.target, l.value <= l.target ? "" : "  over");
    }
  }
  // Per effect: cold first frame (s), steady frame over the empty stack by
  // wall and by CPU time, the peak memory of its cold process and the size
  // of its largest program.
  const double empty_cpu = in(recorded.cpu, "Frame/empty");
  auto cell = [](double v, const char* format) {
    char text[32];
    if (v < 0) return std::string("-");
    std::snprintf(text, sizeof text, format, v);
    return std::string(text);
  };
  std::printf("\n%-14s %10s %10s %10s %10s %10s\n", "effect", "cold s", "wall x", "CPU x", "peak MiB", "WGSL kB");
  std::printf("%-14s %10s %10s %10s %10s %10s\n", "target", "10", "4", "4", "1024", "-");
  std::vector<const char*> rows = {"threshold"};
  rows.insert(rows.end(), std::begin(effect_rows), std::end(effect_rows));
  for (const char* id : rows) {
    const std::string frame = std::string("Frame/") + id, cold_run = std::string("ColdFirstFrame/") + id;
    const double cold_ms = at(cold_run);
    std::printf("%-14s %10s %10s %10s %10s %10s\n", id, cell(cold_ms < 0 ? -1 : cold_ms / 1000.0, "%.2f").c_str(),
                cell(ratio(at(frame), empty), "%.2f").c_str(),
                cell(ratio(in(recorded.cpu, frame), empty_cpu), "%.2f").c_str(),
                cell(in(recorded.peaks, cold_run), "%.0f").c_str(), cell(in(recorded.wgsl, cold_run), "%.1f").c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  self_path = fs::canonical("/proc/self/exe").string();
  if (argc == 3 && std::string(argv[1]) == "--cold") return cold(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--programs") return programs(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--passes") return passes(argv[2]);
  // The song file goes below a HOME of this run's own.
  const fs::path home = fs::temp_directory_path() / ("qv_bench_" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);

  for (const char* name :
       {"empty", "threshold", "thresholdMoves", "ditherDiffusion", "ditherHilbert", "ditherClash", "ditherMoving",
        "risoGlowMoving", "patternMoving", "vectorTilingHostile"})
    benchmark::RegisterBenchmark((std::string("Frame/") + name).c_str(), BM_Frame, std::string(name))
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->Iterations(5);
  for (const char* id : effect_rows) {
    benchmark::RegisterBenchmark((std::string("Frame/") + id).c_str(), BM_Frame, std::string(id))
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark((std::string("ColdFirstFrame/") + id).c_str(), BM_ColdFirstFrame, std::string(id))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
  }
  benchmark::RegisterBenchmark("HostileSvg", BM_HostileSvg)->Unit(benchmark::kMillisecond)->Iterations(3);
  for (const char* name : {"empty", "stitchPosterSmallStitch"})
    benchmark::RegisterBenchmark((std::string("Frame4k/") + name).c_str(), BM_Frame4k, std::string(name))
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->Iterations(3);
  benchmark::RegisterBenchmark("BareRoundTrip", BM_BareRoundTrip)
      ->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime()
      ->Iterations(5);
  for (const char* which : {"all", "read", "background", "composite", "write", "copies", "clear"})
    benchmark::RegisterBenchmark((std::string("EmptyPasses/") + which).c_str(), BM_EmptyPasses, std::string(which))
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->Iterations(5);
  for (const char* name : {"threshold", "thresholdMoves", "movesPost"})
    benchmark::RegisterBenchmark((std::string("ColdFirstFrame/") + name).c_str(), BM_ColdFirstFrame, std::string(name))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);

  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  print_ratios(recorder);
  benchmark::Shutdown();
  fs::remove_all(home);
  return 0;
}
