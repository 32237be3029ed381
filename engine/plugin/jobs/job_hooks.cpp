/*
 * Routes decoding, failure reports and the helper lookup through one process-wide set of hooks,
 * falling back to the real service where a hook is empty. Each call takes its own copy of the set,
 * so a replacement affects later calls only.
 */
#include "plugin/jobs/job_hooks.h"

#include <dlfcn.h>

#include <mutex>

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

// Returns a copy so that the lock is released before a hook runs; a slow decoder then blocks
// nobody, and a hook may itself replace the hooks.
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
  return qvsound::feed_decoded(*decoded, sink, 4096);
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
  // Looks up the address of this very function, which yields the file of the library holding this
  // code, not that of the host program.
  if (::dladdr(reinterpret_cast<const void*>(&voice_helper_path), &info) == 0 || info.dli_fname == nullptr ||
      *info.dli_fname == '\0') {
    return make_error(ErrorKind::not_found, "the plugin's folder is not known");
  }
  std::filesystem::path own(info.dli_fname);
  // A bare file name has no folder to look in. Otherwise "/a/b/lib.so" leads to
  // "/a/b/quorvel-voice".
  if (!own.has_parent_path()) return make_error(ErrorKind::not_found, "the plugin's folder is not known");
  return own.parent_path() / "quorvel-voice";
}

}  // namespace qv::jobs
