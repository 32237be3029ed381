// The body of `quorvel-voice find`: model check, song decoding and window,
// "ready", tuning cache, GPU, model load, chunk by chunk separation into stem
// levels, and the voice record written atomically before "done".
//
// Everything runs on the calling thread. The steps that need the outside
// world (lines, the GPU, the separator) come in through `RunHooks` so that
// the run can be driven without them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "errors/errors.h"
#include "find/args.h"
#include "levels/levels.h"
#include "model_file/model_file.h"
#include "separate/separate.h"
#include "weights/weights.h"

namespace qv {
class Gpu;
}

namespace qvvoice {

using Separator = std::function<Outcome<std::vector<StemAudio>, DemucsError>(
    const LoadedModel&, std::span<const float> left, std::span<const float> right, std::uint32_t rate)>;

struct RunHooks {
  std::function<void(std::string_view)> say_line;
  ModelCheck check;
  DownloadSettings download;
  ModelShape shape;
  // Points the tensor library's tuning cache at the tune folder (before the GPU opens).
  std::function<void(const std::filesystem::path& tune)> configure_tensors;
  // Opens the GPU; a null context (tests) skips the GPU checks.
  std::function<qv::Result<std::shared_ptr<qv::Gpu>>()> open_gpu;
  Separator separate;
};

// The hooks of the program: standard output, the build's model check, the
// GPU through Vulkan and the separator of the model port.
RunHooks program_hooks();

// floor(x) + 1 when x - floor(x) >= 0.5, else floor(x); non-finite unchanged.
double js_round(double x);
// Saturating conversion: NaN and negatives 0, a fraction cut off.
std::uint64_t to_u64(double x);

struct Window {
  std::uint64_t start = 0, end = 1;
  std::uint64_t len() const { return end - start; }
};

Window song_window(double from, const std::optional<double>& to, std::uint64_t frames, double rate);
ChunkPlan chunk_plan(std::uint64_t len, double rate);

// The text after the last "." of the path's file name, when that dot is not
// the name's first character.
std::optional<std::string> format_hint(const std::string& path);

qv::Result<void> run_find(const Args& args, const RunHooks& hooks);

// The whole program: parses `args` (without the program name), runs, and
// returns the exit code after printing "error ..." on failure.
int voice_main(std::span<const std::string> args, const RunHooks& hooks);

}  // namespace qvvoice
