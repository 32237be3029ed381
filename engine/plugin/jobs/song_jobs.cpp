/*
 * Runs song analyses, either on the caller's thread or on one detached thread per job. Both ways
 * check their arguments alike and end in analyse_to_inner, which takes the prepared song from the
 * memo or decodes it, then writes the finished document. A job lives in a registry under its id:
 * the start adds it or joins a running one, the job thread updates its progress and state, and
 * listeners are told to come and read them. The entry stays after the job ends, until its last
 * listener leaves. No exception may pass the C functions, so each of them catches everything.
 */
#include "plugin/jobs/song_jobs.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "plugin/jobs/args.h"
#include "plugin/jobs/job_hooks.h"
#include "plugin/jobs/quorvel_jobs.h"
#include "plugin/jobs/song_cache.h"
#include "sound/analysis/analysis.h"
#include "sound/document/document.h"
#include "sound/settings/settings.h"
#include "sound/voice/separated.h"
#include "sound/voice/voice.h"

namespace qv::jobs {
namespace {

namespace fs = std::filesystem;

// The last prepared song, with the length and rate needed later to check a kept voice, since a
// memo hit has no decoded samples to ask.
struct Kept {
  std::string key;
  std::shared_ptr<const qvsound::Prepared> prepared;
  double seconds = 0;
  uint32_t sample_rate = 0;
};

struct Memo {
  // Guards kept only; decoded is atomic and is read without the lock.
  std::mutex mutex;
  std::optional<Kept> kept;
  std::atomic<uint64_t> decoded{0};
};

Memo& memo() {
  static Memo* m = new Memo();  // lives for the process
  return *m;
}

struct AsyncListener {
  qv_job_callback callback = nullptr;
  void* user = nullptr;
};

struct AsyncRun {
  std::string song;
  std::string analysis;
  // The settings_key of the job. Unlike the memo's key it includes the release, so two releases of
  // one song are two jobs that can share one preparation.
  std::string key;
  // The analysis path once the job is done, the failure text once it failed, otherwise empty.
  std::string message;
  std::vector<AsyncListener> listeners;
  // Shared with the job thread, which still reads the flag after the entry has been erased.
  std::shared_ptr<std::atomic<bool>> cancel;
  // 0 while running, 1 done, 2 failed, 3 cancelled.
  int32_t state = 0;
  float progress = 0;
};

struct AsyncRuns {
  std::mutex mutex;
  std::map<int32_t, AsyncRun> runs;
  int32_t last = 0;
};

AsyncRuns& async_runs() {
  static AsyncRuns* r = new AsyncRuns();  // lives for the process: job threads may outlive main
  return *r;
}

thread_local std::string song_error;
thread_local std::string voice_error;

// Takes a copy of the list and must be called without the registry lock, because a listener may
// call qv_song_analyze_state or qv_song_analyze_leave, which take that lock. A null callback is
// allowed: such a listener only keeps the job alive.
void call_all(const std::vector<AsyncListener>& listeners) {
  for (const AsyncListener& l : listeners)
    if (l.callback != nullptr) l.callback(l.user);
}

bool cancelled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

AnalyseResult failed(std::string text) { return {Outcome::failed, std::move(text)}; }

// The last extension without its dot and with its case kept: "a.tar.GZ" gives "GZ". Nothing for a
// name without one, or when it is not UTF-8.
std::optional<std::string> extension_of(const std::string& song) {
  std::string ext = fs::path(song).extension().string();
  if (ext.empty()) return std::nullopt;
  ext.erase(0, 1);
  if (!valid_utf8(ext)) return std::nullopt;
  return ext;
}

// ceil(round(seconds * rate) / (rate * 0.01)): the song's 10 ms frames.
double frame_count(double seconds, uint32_t rate) {
  const double r = static_cast<double>(rate);
  // At 24000 Hz a frame is 240 samples, so 3 s give 72000 / 240 = 300 frames and 3.001 s give 301.
  // Rounding first restores a whole sample count, so a tiny floating-point error cannot push ceil
  // up by a frame.
  return std::ceil(std::round(seconds * r) / (r * 0.01));
}

void set_thread_name(const char* name) {
  char short_name[16];  // Linux keeps 15 bytes of a thread's name
  // strncpy writes no terminator when the name is too long, hence the next line.
  // "quorvel-song-analyze" becomes "quorvel-song-an"; the full name would be refused.
  std::strncpy(short_name, name, sizeof short_name - 1);
  short_name[sizeof short_name - 1] = '\0';
  pthread_setname_np(pthread_self(), short_name);
}

void job_thread(int32_t id, std::string song, std::string analysis, nlohmann::json settings,
                std::shared_ptr<std::atomic<bool>> cancel) {
  set_thread_name("quorvel-song-analyze");
  AsyncRuns& registry = async_runs();
  auto progress = [&](float value) {
    std::vector<AsyncListener> listeners;
    {
      std::lock_guard lock(registry.mutex);
      auto it = registry.runs.find(id);
      // The entry is gone once the last listener has left; the analysis then runs on silently to
      // its next cancel point.
      if (it == registry.runs.end() || it->second.state != 0) return;
      it->second.progress = std::clamp(value, 0.0f, 1.0f);
      listeners = it->second.listeners;
    }
    call_all(listeners);
  };

  AnalyseResult result;
  bool fault = false;
  // An exception that left a thread's function would end the whole process.
  try {
    result = analyse_to_inner(song, settings, analysis, progress, cancel.get());
  } catch (...) {
    fault = true;
  }

  std::vector<AsyncListener> listeners;
  {
    std::lock_guard lock(registry.mutex);
    auto it = registry.runs.find(id);
    // Nobody listens any more, so the outcome is dropped and no failure is reported.
    if (it == registry.runs.end()) return;
    AsyncRun& run = it->second;
    if (fault) {
      run.state = 2;
      run.message = "the song could not be read";
      report_sound_failure("SONG_STOPPED", "analyse");
    } else if (result.outcome == Outcome::done) {
      run.state = 1;
      run.progress = 1.0f;
      run.message = analysis;
    } else if (result.outcome == Outcome::failed) {
      run.state = 2;
      run.message = result.text;
      report_sound_failure("SONG_UNREADABLE", "analyse");
    } else {
      run.state = 3;
      run.message.clear();
    }
    listeners = run.listeners;
  }
  call_all(listeners);
}

struct Checked {
  std::string song;
  std::string analysis;
  nlohmann::json settings;
};

Result<Checked> check_analysis_args(const char* song, const char* settings, const char* analysis) {
  Checked c;
  // The first failing argument decides the message: song, then analysis path, then settings.
  auto s = song_path_arg(song);
  if (!s.ok()) return s.error();
  auto a = analysis_path_arg(analysis);
  if (!a.ok()) return a.error();
  auto set = settings_arg(settings);
  if (!set.ok()) return set.error();
  c.song = std::move(*s);
  c.analysis = std::move(*a);
  c.settings = std::move(*set);
  return c;
}

}  // namespace

std::string settings_key(const nlohmann::json& settings) {
  std::string key = normalised_settings(settings);
  if (auto voice = qvsound::kept_voice(settings)) key += "|" + *voice;
  return key;
}

AnalyseResult analyse_to_inner(const std::string& song, const nlohmann::json& settings, const std::string& analysis,
                               const ProgressFn& progress, const std::atomic<bool>* cancel) {
  // Each share once: the preparation's end is already 0.9.
  float reported = -1.0f;
  auto report = [&](float v) {
    if (!progress || v == reported) return;
    reported = v;
    progress(v);
  };
  if (cancelled(cancel)) return {Outcome::cancelled, {}};
  report(0.05f);

  const qvsound::Settings read = qvsound::Settings::from_json(settings);
  auto hash = song_hash(song);
  if (!hash.ok()) return failed(hash.message());
  // The release is left out because timeline_at applies it to a finished preparation; changing
  // only the release therefore needs no new decoding.
  const std::string key = hex16(*hash) + "|" + read.text_without_release();

  Memo& m = memo();
  std::shared_ptr<const qvsound::Prepared> prepared;
  double seconds = 0;
  uint32_t sample_rate = 0;
  {
    // The lock covers only the lookup and the store, never the decoding, so other songs can be
    // analysed meanwhile. Two jobs that miss on the same key both decode, and the later store
    // wins. The shared pointer keeps a preparation alive for its job after another song has
    // replaced it in the memo.
    std::lock_guard lock(m.mutex);
    if (m.kept && m.kept->key == key) {
      prepared = m.kept->prepared;
      seconds = m.kept->seconds;
      sample_rate = m.kept->sample_rate;
    }
  }
  if (!prepared) {
    if (cancelled(cancel)) return {Outcome::cancelled, {}};
    m.decoded.fetch_add(1);
    // Decoded and prepared at once: the analysis starts on the first samples.
    qvsound::PrepareWatch watch;
    watch.progress = [&](double share) { report(static_cast<float>(0.05 + 0.85 * share)); };
    watch.cancel = cancel;
    const std::optional<std::string> extension = extension_of(song);
    auto made = qvsound::prepare_song(
        [&](qvsound::SongSink& sink) { return decode_song_into(song, extension, sink); }, settings,
        qvsound::hpss::hardware_threads(), default_workers(), watch);
    // Asked before looking at the result, so that a preparation stopped by the flag counts as
    // cancelled and not as failed, and never reaches the memo.
    if (cancelled(cancel)) return {Outcome::cancelled, {}};
    if (!made.ok()) return failed(made.message());
    seconds = made->decoded.seconds();
    sample_rate = made->decoded.sample_rate;
    prepared = std::make_shared<const qvsound::Prepared>(std::move(made->prepared));
    std::lock_guard lock(m.mutex);
    m.kept = Kept{key, prepared, seconds, sample_rate};
  }

  if (cancelled(cancel)) return {Outcome::cancelled, {}};
  report(0.9f);
  auto document = prepared->timeline_at(read.release_ms);
  if (!document.ok()) return failed(document.message());

  if (auto text = qvsound::kept_voice(settings)) {
    auto voice = qvsound::Voice::from_text(*text);
    if (!voice.ok()) return failed(voice.message());
    // A voice whose level count differs from the song's frames is left out and the analysis still
    // succeeds; only a voice text that cannot be read makes it fail.
    if (sample_rate > 0 && frame_count(seconds, sample_rate) == static_cast<double>(voice->rms.size())) {
      *document = qvsound::with_separated_voice(*document, *voice);
    }
  }

  // The last cancel point: from here on the document is written even if the listeners leave.
  if (cancelled(cancel)) return {Outcome::cancelled, {}};
  std::string bytes;
  try {
    bytes = qvsound::document_text(*document);
  } catch (const std::exception& e) {
    return failed(std::string("the analysis cannot be written: ") + e.what());
  }
  const fs::path target(analysis);
  if (target.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return failed("the song cache " + target.parent_path().string() + " cannot be made: " + ec.message());
  }
  auto written = write_atomic(target, bytes);
  if (!written.ok()) return failed("the analysis cannot be written to " + analysis + ": " + written.message());
  prune(target);
  report(1.0f);
  return {Outcome::done, {}};
}

void song_fail(const std::string& text) {
  song_error = text;
  // The text is handed out as a C string, which a NUL inside it would cut short.
  std::replace(song_error.begin(), song_error.end(), '\0', ' ');
}
// The pointer belongs to the calling thread's text and holds until that thread's next song_fail.
const char* song_error_text() { return song_error.c_str(); }
void voice_fail(const std::string& text) {
  voice_error = text;
  std::replace(voice_error.begin(), voice_error.end(), '\0', ' ');
}
const char* voice_error_text() { return voice_error.c_str(); }

void forget_memo_for_tests() {
  Memo& m = memo();
  std::lock_guard lock(m.mutex);
  m.kept.reset();
}

void set_last_song_id_for_tests(int32_t id) {
  AsyncRuns& r = async_runs();
  std::lock_guard lock(r.mutex);
  r.last = id;
}

uint64_t songs_decoded_for_tests() { return memo().decoded.load(); }

}  // namespace qv::jobs

using namespace qv::jobs;

extern "C" int32_t qv_song_analyze(const char* song, const char* settings, const char* analysis, float* progress) {
  try {
    auto args = check_analysis_args(song, settings, analysis);
    if (!args.ok()) {
      song_fail(args.message());
      return -1;
    }
    auto result = analyse_to_inner(
        args->song, args->settings, args->analysis,
        [progress](float v) {
          if (progress != nullptr) *progress = v;
        },
        nullptr);
    // Without a cancel flag the outcome is either done or failed.
    if (result.outcome == Outcome::done) return 0;
    song_fail(result.text);
    return -1;
  } catch (...) {
    // Storing the text may itself run out of memory, so it needs its own catch.
    try {
      song_fail("the song could not be read");
    } catch (...) {
    }
    return -1;
  }
}

extern "C" int32_t qv_song_analyze_start(const char* song, const char* settings, const char* analysis,
                                         qv_job_callback callback, void* user) {
  try {
    auto args = check_analysis_args(song, settings, analysis);
    if (!args.ok()) {
      song_fail(args.message());
      return -1;
    }
    const std::string key = settings_key(args->settings);
    AsyncRuns& registry = async_runs();
    std::shared_ptr<std::atomic<bool>> cancel;
    int32_t id = 0;
    {
      std::lock_guard lock(registry.mutex);
      for (auto& [run_id, run] : registry.runs) {
        // Only a running job can be joined. A finished one with the same key is passed over, and a
        // new job starts beside it.
        if (run.state == 0 && run.song == args->song && run.analysis == args->analysis && run.key == key) {
          run.listeners.push_back({callback, user});
          return run_id;
        }
      }
      id = registry.last;
      do {
        // Ids stay positive and wrap from INT32_MAX to 1, skipping ids still registered, so -1 can
        // mean failure.
        id = id == INT32_MAX ? 1 : id + 1;
      } while (registry.runs.count(id) != 0);
      registry.last = id;
      cancel = std::make_shared<std::atomic<bool>>(false);
      AsyncRun run;
      run.song = args->song;
      run.analysis = args->analysis;
      run.key = key;
      run.listeners.push_back({callback, user});
      run.cancel = cancel;
      // Registered before the thread starts, so the thread finds its entry at its first report;
      // the catch below takes it out again if no thread could be made.
      registry.runs.emplace(id, std::move(run));
    }
    try {
      std::thread(job_thread, id, args->song, args->analysis, args->settings, cancel).detach();
    } catch (const std::system_error& e) {
      {
        std::lock_guard lock(registry.mutex);
        registry.runs.erase(id);
      }
      song_fail(std::string("the song analysis thread did not start: ") + e.code().message());
      return -1;
    }
    return id;
  } catch (...) {
    try {
      song_fail("the song analysis could not be started");
    } catch (...) {
    }
    return -1;
  }
}

extern "C" int32_t qv_song_analyze_state(int32_t id, float* progress, char* text, int32_t capacity) {
  try {
    if (capacity < 0) return -1;
    AsyncRuns& registry = async_runs();
    std::lock_guard lock(registry.mutex);
    auto it = registry.runs.find(id);
    if (it == registry.runs.end()) return -1;
    if (progress != nullptr) *progress = it->second.progress;
    copy_cut(text, capacity, it->second.message);
    return it->second.state;
  } catch (...) {
    return -1;
  }
}

extern "C" void qv_song_analyze_leave(int32_t id, void* user) {
  try {
    AsyncRuns& registry = async_runs();
    std::lock_guard lock(registry.mutex);
    auto it = registry.runs.find(id);
    if (it == registry.runs.end()) return;
    AsyncRun& run = it->second;
    auto mine = std::find_if(run.listeners.begin(), run.listeners.end(),
                             [user](const AsyncListener& l) { return l.user == user; });
    // Removes one entry, so a user that joined twice has to leave twice. An unknown user removes
    // nothing, and the job goes on.
    if (mine != run.listeners.end()) run.listeners.erase(mine);
    if (!run.listeners.empty()) return;
    // The flag stops the thread at its next cancel point, and the erased entry keeps it from
    // telling anyone.
    run.cancel->store(true);
    if (run.state == 0) run.state = 3;
    registry.runs.erase(it);
  } catch (...) {
  }
}

extern "C" const char* qv_song_error(void) { return song_error_text(); }
