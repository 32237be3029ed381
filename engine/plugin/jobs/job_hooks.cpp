#include "plugin/jobs/job_hooks.h"

#include <dlfcn.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <span>
#include <vector>

#include "plugin/services/failures.h"

namespace qv::jobs {
namespace {

struct HookSlot {
  std::mutex mutex;
  JobHooks hooks;
};

HookSlot& slot() {
  static HookSlot* s = new HookSlot();  // lives for the process: job threads may outlive main
  return *s;
}

JobHooks current() {
  HookSlot& s = slot();
  std::lock_guard lock(s.mutex);
  return s.hooks;
}

}  // namespace

void set_job_hooks_for_tests(JobHooks hooks) {
  HookSlot& s = slot();
  std::lock_guard lock(s.mutex);
  s.hooks = std::move(hooks);
}

Result<qvsound::SongLength> decode_song_into(const std::string& song, std::optional<std::string_view> extension,
                                             qvsound::SongSink& sink) {
  SongDecoder decode = current().decode;
  if (!decode) return qvsound::decode_file_into(song, extension, sink);
  Result<qvsound::Decoded> decoded = decode(song, extension);
  if (!decoded) return decoded.error();
  const std::vector<std::vector<float>>& channels = decoded->channels;
  const std::size_t samples = channels.empty() ? 0 : channels[0].size();
  // As the decoder does: a failing sink fails the decoding.
  try {
    sink.begin(decoded->sample_rate, channels.size(), samples);
    constexpr std::size_t block = 4096;
    std::vector<std::span<const float>> blocks(channels.size());
    for (std::size_t at = 0; at < samples; at += block) {
      for (std::size_t c = 0; c < channels.size(); ++c)
        blocks[c] = std::span<const float>(channels[c]).subspan(at, std::min(block, samples - at));
      sink.take(blocks);
    }
  } catch (const std::exception& e) {
    return make_error(ErrorKind::invalid, e.what());
  }
  return qvsound::SongLength{decoded->sample_rate, samples, channels.size()};
}

void report_sound_failure(const std::string& code, const std::string& area) {
  try {
    SoundReport report = current().report;
    if (report) {
      report(code, area);
    } else {
      usage::sound_failed(code, area);
    }
  } catch (...) {
    // A report that cannot be handed over is dropped.
  }
}

Result<std::filesystem::path> voice_helper_path() {
  if (auto helper = current().helper) return *helper;
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&voice_helper_path), &info) == 0 || info.dli_fname == nullptr ||
      *info.dli_fname == '\0') {
    return make_error(ErrorKind::not_found, "the plugin's folder is not known");
  }
  std::filesystem::path own(info.dli_fname);
  if (!own.has_parent_path()) return make_error(ErrorKind::not_found, "the plugin's folder is not known");
  return own.parent_path() / "quorvel-voice";
}

}  // namespace qv::jobs
