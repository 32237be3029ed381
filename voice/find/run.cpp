/*
 * Turns parsed arguments into one JSON voice record, reporting progress as lines. run_find cuts a
 * window out of the decoded song, splits it into overlapping chunks, passes them one after another
 * to the separator hook and gathers the stems in VoiceLevels, from which the record is made at the
 * end. The closures of program_hooks share one ForwardState: the tune folder and the GPU have to
 * be in it before the first chunk, because the tensor device is built from both at that point.
 * Errors travel up as results to voice_main, which prints them and picks the exit code.
 */
#include "find/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "autotune/autotune.h"
#include "output/output.h"
#include "render/gpu/gpu.h"
#include "sound/decode/decode.h"
#include "sound/voice/voice.h"
#include "tensor/gpu_tensors.h"

namespace qvvoice {
namespace {

using Clock = std::chrono::steady_clock;

qv::Error fail(std::string text) { return qv::make_error(qv::ErrorKind::io, std::move(text)); }

std::int64_t ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Whether every level of the record is a finite number: a NaN is written
// null, which would read as a silent voice.
bool finite_levels(const qvsound::Voice& v) {
  auto finite = [](const std::vector<double>& list) {
    return std::all_of(list.begin(), list.end(), [](double x) { return std::isfinite(x); });
  };
  if (!finite(v.rms) || !std::isfinite(v.full) || !std::isfinite(v.leak)) return false;
  if (v.bass && (!finite(v.bass->rms) || !std::isfinite(v.bass->full) || !std::isfinite(v.bass->leak))) return false;
  return true;
}

qv::Result<void> make_parent(const std::filesystem::path& path) {
  const auto folder = path.parent_path();
  if (folder.empty()) return {};
  if (auto made = make_folders(folder); !made.ok()) return fail(folder.string() + ": " + made.message());
  return {};
}

qv::Result<std::shared_ptr<qv::Gpu>> open_vulkan_gpu() {
  qv::GpuOptions options;
  options.pipeline_cache = false;
  options.shared_memory_blocks = false;
  auto gpu = qv::Gpu::create(options);
  if (gpu.ok()) return gpu;
  const std::string& text = gpu.message();
  // Swaps the prefix for the program's wording: "no adapter: x" becomes "no GPU: x" and "no
  // device: x" becomes "the GPU: x". Text with neither prefix is kept whole behind "the GPU: ".
  for (auto [from, to] : {std::pair<std::string_view, std::string_view>{"no adapter: ", "no GPU: "},
                          std::pair<std::string_view, std::string_view>{"no device: ", "the GPU: "}}) {
    if (text.compare(0, from.size(), from) == 0) return fail(std::string(to) + text.substr(from.size()));
  }
  return fail("the GPU: " + text);
}

// The GPU tensor device and the model's uploaded parameters, made at the
// first chunk and kept for the run.
struct ForwardState {
  std::optional<std::filesystem::path> tune;
  // Destruction runs in reverse order of declaration, so params goes before the device it was made
  // on, and the device before this reference to the GPU.
  std::shared_ptr<qv::Gpu> gpu;
  std::unique_ptr<GpuTensors> device;
  std::unique_ptr<DeviceParams> params;
  // The model whose parameters params holds, compared by address alone; it has to outlive the
  // chunks that use it.
  const LoadedModel* model = nullptr;
};

Outcome<std::vector<StemAudio>, DemucsError> separate_on_gpu(ForwardState& state, const LoadedModel& model,
                                                             std::span<const float> left, std::span<const float> right,
                                                             std::uint32_t rate) {
  if (!state.gpu) return DemucsError{DemucsError::Kind::internal, "the GPU is not open"};
  if (!state.device) {
    std::optional<std::filesystem::path> cache;
    // The folder's name depends on the GPU, so it is worked out here, once the GPU is open, and
    // not when the tune folder is set.
    if (state.tune) cache = *state.tune / autotune_folder(tuning_device(*state.gpu));
    state.device = std::make_unique<GpuTensors>(state.gpu, Tuner(cache));
  }
  if (state.model != &model) {
    state.params = std::make_unique<DeviceParams>(*state.device);
    state.model = &model;
    if (!model.models.empty()) prepare_segment(*state.device, model.models.front());
  }
  return separate(*state.params, model, left, right, rate);
}

const StemAudio* first_of(const std::vector<StemAudio>& stems, Source kind) {
  for (const auto& s : stems) {
    if (s.kind == kind) return &s;
  }
  return nullptr;
}

nlohmann::json seconds_json(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

qv::Result<void> write_stems_start(const std::filesystem::path& folder, std::span<const float> left,
                                   std::span<const float> right, const ChunkPlan& plan, std::uint64_t len, double rate) {
  if (auto made = make_folders(folder); !made.ok()) return fail(folder.string() + ": " + made.message());
  QV_TRY(write_f32(folder / "song-mix-left.f32", left));
  QV_TRY(write_f32(folder / "song-mix-right.f32", right));
  nlohmann::json cases = nlohmann::json::array();
  cases.push_back({{"count", plan.count}, {"frames", len}, {"name", "song"}, {"rate", rate}});
  const std::string text = cases.dump();
  const auto path = folder / "cases.json";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(system_error(errno));
  ssize_t n = ::write(fd, text.data(), text.size());
  // close may change errno, so it is saved first. A short write sets no errno and is reported as
  // EIO.
  int code = n < 0 ? errno : EIO;
  ::close(fd);
  if (n != static_cast<ssize_t>(text.size())) return fail(system_error(code));
  return {};
}

// The GPU's own failures since the last check: a lost device, or an error
// its scopes caught.
qv::Result<void> gpu_healthy(const std::shared_ptr<qv::Gpu>& gpu) {
  // A null GPU passes. Errors raised inside a scope do not show here; run_find gets them from
  // gpu->scoped.
  if (gpu && gpu->is_lost()) return fail("the GPU: the device was lost");
  return {};
}

}  // namespace

// Halves go up, also below zero: -2.5 has floor -3 and fraction 0.5 and gives -2, where std::round
// gives -3. Testing the fraction avoids floor(x + 0.5), whose sum rounds up to 1 for the largest
// double below 0.5.
double js_round(double x) {
  if (!std::isfinite(x)) return x;
  double f = std::floor(x);
  return x - f >= 0.5 ? f + 1 : f;
}

std::uint64_t to_u64(double x) {
  // Written as a negation so that NaN lands here too. The bound on the next line is 2^64;
  // converting a double that large to a 64-bit integer is undefined.
  if (!(x > 0)) return 0;
  if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

Window song_window(double from, const std::optional<double>& to, std::uint64_t frames, double rate) {
  const double last = static_cast<double>(frames) - 1;
  // fmin and fmax return the other operand when one is NaN, so a NaN from gives the last frame,
  // and further down a NaN to gives the song's end.
  const double start = std::fmax(std::fmin(js_round(from * rate), last), 0.0);
  Window w;
  w.start = to_u64(start);
  const double to_seconds = to ? *to : static_cast<double>(frames) / rate;
  // The end is at least one past the start: from 3 to 2 seconds at 44100 Hz starts at 132300, the
  // asked end 88200 is raised to 132301, and one frame remains.
  const double end = std::fmax(std::fmin(js_round(to_seconds * rate), static_cast<double>(frames)),
                               static_cast<double>(w.start) + 1);
  w.end = to_u64(end);
  return w;
}

// Neighbouring chunks overlap by a quarter: at 44100 Hz the segment is 343980 frames and the step
// 257985. At other rates the segment covers the same time, 374400 frames at 48000 Hz. The lower
// bound of 1 keeps the division below from a zero step.
ChunkPlan chunk_plan(std::uint64_t len, double rate) {
  ChunkPlan plan;
  plan.segment = to_u64(std::fmax(js_round(343980.0 * rate / 44100.0), 1.0));
  plan.step = to_u64(std::fmax(std::floor(static_cast<double>(plan.segment) * 3 * 0.25), 1.0));
  plan.count = 1;
  if (len > plan.segment) {
    // Counts the steps needed to cover what the first segment leaves: for 601966 frames that is
    // 257986 / 257985, rounded up to 2, and the first chunk makes 3.
    plan.count = to_u64(std::ceil(static_cast<double>(len - plan.segment) / static_cast<double>(plan.step))) + 1;
  }
  return plan;
}

std::optional<std::string> format_hint(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  // The last dot of ".." is not its first character, so without this test the name would give an
  // empty hint. An empty hint is a real result, for "song.".
  if (name.empty() || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

RunHooks program_hooks() {
  RunHooks hooks;
  hooks.say_line = [](std::string_view line) { say(line); };
  auto state = std::make_shared<ForwardState>();
  hooks.configure_tensors = [state](const std::filesystem::path& tune) { state->tune = tune; };
  hooks.open_gpu = [state]() {
    auto gpu = open_vulkan_gpu();
    if (gpu.ok()) state->gpu = gpu.value();
    return gpu;
  };
  hooks.separate = [state](const LoadedModel& model, std::span<const float> left, std::span<const float> right,
                           std::uint32_t rate) { return separate_on_gpu(*state, model, left, right, rate); };
  return hooks;
}

qv::Result<void> run_find(const Args& args, const RunHooks& hooks) {
  const auto t0 = Clock::now();
  auto model_bytes = ensure_model(args.model, args.url, hooks.say_line, hooks.check, hooks.download);
  if (!model_bytes.ok()) return model_bytes.error();

  auto song = qv::RegularFile::open(args.song);
  if (!song.ok()) return fail(args.song + ": " + (errno != 0 ? system_error(errno) : song.message()));
  auto decoded = qvsound::decode_open(*song, format_hint(args.song));
  if (!decoded.ok()) return fail(decoded.message());
  // Both forms of the rate are read before decoded is moved from: the double for window and plan,
  // the integer for the separator.
  const double rate = static_cast<double>(decoded->sample_rate);
  const std::uint32_t rate_hz = decoded->sample_rate;
  auto track = std::move(decoded.value()).studio_track();
  const std::vector<float>& left = track[0];
  const std::vector<float>& right = track[1];
  const std::uint64_t frames = left.size();

  const Window window = song_window(args.from, args.to, frames, rate);
  const std::uint64_t len = window.len();
  const ChunkPlan plan = chunk_plan(len, rate);
  // By now the model file is checked and the song decoded, so an error without this line before it
  // concerns the inputs; a GPU or model loading failure comes after it.
  hooks.say_line("ready");

  if (auto seeded = seed_autotune(args.tune); !seeded.ok()) return seeded.error();
  if (hooks.configure_tensors) hooks.configure_tensors(args.tune);
  std::shared_ptr<qv::Gpu> gpu;
  if (hooks.open_gpu) {
    auto opened = hooks.open_gpu();
    if (!opened.ok()) return opened.error();
    gpu = std::move(opened.value());
  }

  auto loaded = load_model(ModelChoice::htdemucs, model_bytes.value(), hooks.shape);
  // Frees the file's bytes before the chunks run. Emptying alone may keep the capacity, hence
  // shrink_to_fit; nothing further down may read them.
  model_bytes.value() = {};
  model_bytes.value().shrink_to_fit();
  if (!loaded.ok()) return fail("the model: " + loaded.error().message());
  const std::int64_t model_ms = ms_since(t0);

  const std::span<const float> win_left(left.data() + window.start, static_cast<std::size_t>(len));
  const std::span<const float> win_right(right.data() + window.start, static_cast<std::size_t>(len));
  std::optional<std::filesystem::path> stems;
  if (args.stems) {
    stems = std::filesystem::path(*args.stems);
    QV_TRY(write_stems_start(*stems, win_left, win_right, plan, len, rate));
  }

  VoiceLevels levels(win_left, win_right, rate);
  std::vector<std::int64_t> chunk_ms;
  for (std::uint64_t i = 0; i < plan.count; ++i) {
    const auto t = Clock::now();
    // The last chunk is cut at the window's end: 396900 frames at 44100 Hz give 0 to 343980 and
    // 257985 to 396900. The count from chunk_plan keeps a below len, so no chunk is empty.
    const std::uint64_t a = i * plan.step, b = std::min(a + plan.segment, len);
    const auto chunk_left = win_left.subspan(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
    const auto chunk_right = win_right.subspan(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
    const std::string where = "separating chunk " + std::to_string(i + 1) + " of " + std::to_string(plan.count) + ": ";
    // Starts as an error, so that a scope which came back without running the call could not pass
    // for a result.
    Outcome<std::vector<StemAudio>, DemucsError> separated = DemucsError{DemucsError::Kind::internal, "not run"};
    if (gpu) {
      auto scoped = gpu->scoped([&]() -> qv::Result<qv::Unit> {
        separated = hooks.separate(loaded.value(), chunk_left, chunk_right, rate_hz);
        return qv::Unit{};
      });
      // The GPU's error is tested before the separator's own, since stems computed during a fault
      // may look valid.
      if (!scoped.ok()) return fail(where + "the GPU: " + scoped.message());
      QV_TRY(gpu_healthy(gpu));
    } else {
      separated = hooks.separate(loaded.value(), chunk_left, chunk_right, rate_hz);
    }
    if (!separated.ok()) return fail(where + separated.error().message());
    const auto& stems_out = separated.value();
    const StemAudio* voice = first_of(stems_out, Source::vocals);
    if (voice == nullptr) return fail("the separator returned no voice");
    const StemAudio* bass = first_of(stems_out, Source::bass);
    const StemAudio* drums = first_of(stems_out, Source::drums);
    if (stems) {
      const std::string base = "song-c" + std::to_string(i);
      QV_TRY(write_f32(*stems / (base + "-left.f32"), voice->left));
      QV_TRY(write_f32(*stems / (base + "-right.f32"), voice->right));
    }
    auto view = [](const StemAudio* s) { return std::optional<StemView>(StemView{s->left, s->right}); };
    levels.add_stems(i, plan, StemView{voice->left, voice->right}, bass ? view(bass) : std::nullopt,
                     drums ? view(drums) : std::nullopt);
    chunk_ms.push_back(ms_since(t));
    hooks.say_line("separate " + std::to_string(i + 1) + " " + std::to_string(plan.count));
  }

  const qvsound::Voice voice = std::move(levels).finish();
  if (!finite_levels(voice)) return fail("the separated stems are not finite: the model gave NaN or infinite values");
  nlohmann::json record = voice.to_json();
  record["model"] = "htdemucs";
  // Taken from whole frames, not from the arguments: --from 1.00001 at 44100 Hz starts at frame
  // 44100 and is recorded as 1.0.
  record["startSeconds"] = seconds_json(static_cast<double>(window.start) / rate);
  record["endSeconds"] = seconds_json(static_cast<double>(window.end) / rate);
  record["timing"] = {{"modelMs", model_ms}, {"chunkMs", chunk_ms}, {"allMs", ms_since(t0)}};
  const std::string text = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  // A GPU fault after the last chunk still ends the run before the record.
  QV_TRY(gpu_healthy(gpu));
  QV_TRY(make_parent(args.out));
  if (auto written = write_atomic(args.out, text); !written.ok()) {
    return fail("the voice cannot be written: " + written.message());
  }
  hooks.say_line("done " + args.out);
  return {};
}

int voice_main(std::span<const std::string> args, const RunHooks& hooks) {
  auto parsed = parse_args(args);
  qv::Result<void> result = parsed.ok() ? run_find(parsed.value(), hooks) : qv::Result<void>(parsed.error());
  if (result.ok()) return 0;
  // A message can carry a path or an option with a line feed in it; one_line keeps the report a
  // single line.
  hooks.say_line("error " + one_line(result.message()));
  return 1;
}

}  // namespace qvvoice
