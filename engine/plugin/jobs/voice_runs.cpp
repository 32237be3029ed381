/*
 * Runs the helper for a song and keeps what it says in a registry that the C functions read.
 * qv_voice_start joins a live run, answers from a good record, or spawns the helper and a reader
 * thread. The reader cuts stdout into lines, apply_line passes them to heard under the lock, and
 * the listeners are then called from a copy. The end of the output closes the run, as failed when
 * no final line came. The child's pid moves out of the run to whoever will reap it, so reader,
 * stop and leave do not wait for the same process twice.
 */
#include "plugin/jobs/voice_runs.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/atomic_file.h"
#include "base/white_space.h"
#include "plugin/jobs/args.h"
#include "plugin/jobs/job_hooks.h"
#include "plugin/jobs/quorvel_jobs.h"
#include "plugin/jobs/song_cache.h"
#include "plugin/jobs/song_jobs.h"
#include "plugin/jobs/voice_cache.h"
#include "plugin/services/text_out.h"

extern char** environ;

namespace qv::jobs {
namespace {

namespace fs = std::filesystem;

// user is handed to the callback and is also the key by which qv_voice_leave finds the listener. A
// null callback is allowed and skipped.
struct Listener {
  qv_job_callback callback = nullptr;
  void* user = nullptr;
};

// child is set while the helper still has to be reaped. Code that takes it swaps in nullopt under
// the lock and from then on owes the wait.
struct Run {
  std::string song;
  VoiceRunView view;
  std::vector<Listener> listeners;
  std::optional<pid_t> child;
};

struct Runs {
  std::mutex mutex;
  std::map<int32_t, Run> runs;
  uint32_t counter = 0;
};

Runs& runs() {
  static Runs* r = new Runs();  // lives for the process: reader threads may outlive main
  return *r;
}

// 0 is started, 1 downloading, 2 ready and 3 separating. 4 is done, 5 failed and 6 stopped: those
// are final, and such a run is neither joined nor stopped.
bool live(int state) { return state >= 0 && state <= 3; }

void call_all(const std::vector<Listener>& listeners) {
  for (const Listener& l : listeners)
    if (l.callback != nullptr) l.callback(l.user);
}

// The whole field has to be a number: "5" gives 5, while "x", "5x" and an empty field give 0.
double field_number(std::string_view field) {
  double v = 0;
  auto r = std::from_chars(field.data(), field.data() + field.size(), v);
  if (r.ec != std::errc() || r.ptr != field.data() + field.size()) return 0.0;
  return v;
}

// Takes the first two fields split at single spaces and ignores the rest: "2 7 9" gives 2 and 7. A
// missing field gives 0, so "3" sets second to 0 instead of keeping its old value. Two spaces in a
// row enclose an empty field, so "5  10" gives 5 and 0.
void numbers(VoiceRunView& run, std::string_view rest) {
  std::string_view fields[2];
  size_t at = 0;
  for (int i = 0; i < 2 && at <= rest.size(); ++i) {
    size_t space = rest.find(' ', at);
    if (space == std::string_view::npos) space = rest.size();
    fields[i] = rest.substr(at, space - at);
    at = space + 1;
    if (space == rest.size()) break;
  }
  run.first = field_number(fields[0]);
  run.second = field_number(fields[1]);
}

// Blocks until the child has ended, so call it without the lock. The exit status is dropped: the
// helper's lines decide how a run ended.
void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Asks the helper to stop first, so that it removes the file it is writing;
// kills it when it has not ended within the grace period. The grace is
// waited on a thread of its own, so the caller (a host's main thread) is not
// held.
constexpr int helper_grace_ms = 3000;

void end_helper(pid_t pid) {
  ::kill(pid, SIGTERM);
  try {
    std::thread([pid] {
      // Up to 300 polls of 10 ms. WNOHANG lets the loop notice an early end and reap at once.
      for (int waited = 0; waited < helper_grace_ms; waited += 10) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // Either the child was reaped here or there is nothing to wait for. Returning matters,
        // because a reaped pid may be given to another process and must not get the SIGKILL below.
        if (r == pid || (r < 0 && errno != EINTR)) return;
        ::usleep(10000);
      }
      ::kill(pid, SIGKILL);
      reap(pid);
    }).detach();
  } catch (...) {
    // No thread to wait on: end it now.
    ::kill(pid, SIGKILL);
    reap(pid);
  }
}

void set_thread_name(const char* name) {
  // Linux thread names hold 15 characters and a terminator, and a longer name would be refused, so
  // it is cut.
  char short_name[16];
  std::strncpy(short_name, name, sizeof short_name - 1);
  short_name[sizeof short_name - 1] = '\0';
  pthread_setname_np(pthread_self(), short_name);
}

// Applies one line under the lock; false when the reading should end.
bool apply_line(int32_t id, std::string_view line) {
  Runs& r = runs();
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(r.mutex);
    auto it = r.runs.find(id);
    if (it == r.runs.end()) return false;
    // Lines still in the pipe after a stop must not bring the run back from state 6.
    if (it->second.view.state == 6) return false;
    while (std::size_t n = white_space_at(line, true)) line.remove_suffix(n);
    const std::string code = heard(it->second.view, line);
    if (!code.empty()) report_sound_failure(code, "voice");
    // Copied under the lock and called after it, because a callback may call qv_voice_state, which
    // takes the same non-recursive mutex.
    listeners = it->second.listeners;
  }
  call_all(listeners);
  return true;
}

// Reads until the pipe ends, keeping an unfinished line in pending. If "down" and then "load 5
// 10\nrea" arrive, "download 5 10" is applied and "rea" waits for more. A line that is not UTF-8,
// or one that apply_line refuses, ends the reading.
void reader(int32_t id, int fd) {
  set_thread_name("quorvel-voice");
  std::string pending;
  char buffer[8192];
  bool more = true;
  while (more) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t at = 0;
    for (size_t nl; (nl = pending.find('\n', at)) != std::string::npos; at = nl + 1) {
      std::string_view line(pending.data() + at, nl - at);
      if (!valid_utf8(line)) {
        more = false;
        break;
      }
      if (!apply_line(id, line)) {
        more = false;
        break;
      }
    }
    // The line views point into pending, so the consumed part is cut off after the loop and not
    // during it.
    pending.erase(0, at);
  }
  // A last line without a newline still counts, unless the reading was broken off.
  if (more && !pending.empty() && valid_utf8(pending)) apply_line(id, pending);
  ::close(fd);

  Runs& r = runs();
  std::vector<Listener> listeners;
  std::optional<pid_t> child;
  {
    std::lock_guard lock(r.mutex);
    auto it = r.runs.find(id);
    if (it == r.runs.end()) return;
    Run& run = it->second;
    // The output ended with no done or error line. A stopped run is no longer live, so it keeps
    // state 6 and is not reported as a failure.
    if (live(run.view.state)) {
      run.view.state = 5;
      // first would be 1 for a failed download. A left-over progress number could be taken for
      // that, so it is cleared.
      run.view.first = 0.0;
      run.view.message = "the voice helper ended early";
      report_sound_failure("VOICE_STOPPED", "voice");
    }
    child = std::exchange(run.child, std::nullopt);
    listeners = run.listeners;
  }
  // Outside the lock, since the helper may have closed its output and still be running.
  if (child) reap(*child);
  call_all(listeners);
}

// Acts on live runs alone, so a second stop calls nobody.
void stop_run(int32_t id) {
  Runs& r = runs();
  std::vector<Listener> listeners;
  std::optional<pid_t> child;
  {
    std::lock_guard lock(r.mutex);
    auto it = r.runs.find(id);
    if (it == r.runs.end() || !live(it->second.view.state)) return;
    // Set before the signal is sent. The other way round, the reader could see the output end
    // first and mark the run as failed.
    it->second.view.state = 6;
    child = std::exchange(it->second.child, std::nullopt);
    listeners = it->second.listeners;
  }
  if (child) end_helper(*child);
  call_all(listeners);
}

// out is the read end of the helper's stdout; whoever receives it has to close it.
struct Spawned {
  pid_t pid = -1;
  int out = -1;
};

Result<Spawned> spawn_helper(const fs::path& helper, const std::vector<std::string>& args) {
  int pipe_fds[2];
  // O_CLOEXEC keeps both ends out of other child processes. A stray copy of the write end would
  // hold the pipe open, and the reader would not see the end. The dup2 onto 1 gives the helper a
  // copy without that flag.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    return make_error(ErrorKind::io, std::string("the voice helper did not start: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  std::string program = helper.string();
  argv.push_back(program.data());
  // posix_spawn wants writable char pointers. The copies are complete before pointers to them are
  // taken, so no reallocation can move the strings afterwards.
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns its error number, so the message below uses err and not errno.
  const int err = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (err != 0) {
    ::close(pipe_fds[0]);
    return make_error(ErrorKind::io, std::string("the voice helper did not start: ") + std::strerror(err));
  }
  return Spawned{pid, pipe_fds[0]};
}

// Steps 3 to 10 of a start, with the registry locked; the id and, for a
// run done at once, its listener to call.
struct Started {
  int32_t id = 0;
  bool done_at_once = false;
};

// The counter goes up before anything can fail, so a failed start uses up an id. A failure before
// the spawn puts no run in the registry.
Result<Started> start_locked(Runs& r, const std::string& song, Listener listener) {
  r.counter += 1;
  const auto id = static_cast<int32_t>(r.counter);
  auto hash = song_hash(song);
  if (!hash.ok()) return hash.error();
  auto record = voice_path(*hash, song);
  if (!record.ok()) return record.error();

  // A record that is missing or does not parse is no error here; the helper is run to write it
  // anew.
  if (read_voice(*record).ok()) {
    // Opened without O_TRUNC, so the content stays. futimens with null sets the time to now, which
    // moves the record to the front of the pruning order. If the open fails, the record is used
    // all the same.
    const int fd = ::open(record->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
      ::futimens(fd, nullptr);
      ::close(fd);
    }
    Run run;
    run.song = song;
    run.view.state = 4;
    run.view.message = services::utf8_valid(record->string());
    run.listeners.push_back(listener);
    r.runs.insert_or_assign(id, std::move(run));
    return Started{id, true};
  }

  std::error_code ec;
  fs::create_directories(record->parent_path(), ec);
  if (ec) return make_error(ErrorKind::io, "the voices folder cannot be made: " + ec.message());
  prune_voices(record->parent_path());
  // A download cut off by a kill leaves its partial model behind.
  if (auto model = model_path(); model.ok()) prune_temporaries(model->parent_path());

  auto helper = voice_helper_path();
  if (!helper.ok()) return helper.error();
  struct stat st {};
  // stat follows links, so a link to a program passes while a folder does not.
  if (::stat(helper->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return make_error(ErrorKind::not_found, "the voice helper is missing at " + helper->string());
  }
  auto model = model_path();
  if (!model.ok()) return model.error();
  auto tune = tuning_dir();
  if (!tune.ok()) return tune.error();
  // Passed as an argument list without a shell, so spaces and quotes in a path need no escaping.
  const std::vector<std::string> args{"find", "--song", song,           "--model", model->string(),
                                      "--url", model_url(), "--out", record->string(), "--tune",
                                      tune->string()};
  auto spawned = spawn_helper(*helper, args);
  if (!spawned.ok()) return spawned.error();

  Run run;
  run.song = song;
  run.listeners.push_back(listener);
  run.child = spawned->pid;
  // Registered before the reader starts. The caller still holds the lock, so the first line waits
  // in apply_line until this start is finished.
  r.runs.insert_or_assign(id, std::move(run));
  try {
    std::thread(reader, id, spawned->out).detach();
  } catch (const std::system_error& e) {
    r.runs.erase(id);
    ::close(spawned->out);
    return make_error(ErrorKind::internal, std::string("the voice reader did not start: ") + e.code().message());
  }
  return Started{id, false};
}

}  // namespace

// The first word picks the change and the rest is numbers or text. "ready", "done" and unknown
// words leave first and second as they were; an unknown word changes nothing at all, though
// apply_line still calls the listeners.
std::string heard(VoiceRunView& run, std::string_view line) {
  const size_t space = line.find(' ');
  const std::string_view word = line.substr(0, space);
  const std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  if (word == "download") {
    run.state = 1;
    numbers(run, rest);
  } else if (word == "separate") {
    run.state = 3;
    numbers(run, rest);
  } else if (word == "ready") {
    run.state = 2;
  } else if (word == "done") {
    run.state = 4;
    run.message = std::string(rest);
  } else if (word == "error") {
    run.state = 5;
    run.message = std::string(rest);
    // The message decides: "download failed: 404" sets first to 1 and "the song is silent" sets it
    // to 0, so a caller can tell the two without reading the text.
    const bool download = rest.starts_with("download");
    run.first = download ? 1.0 : 0.0;
    return download ? "VOICE_DOWNLOAD" : "VOICE_FAILED";
  }
  return {};
}

}  // namespace qv::jobs

using namespace qv::jobs;

extern "C" int32_t qv_voice_start(const char* song, qv_job_callback callback, void* user) {
  try {
    if (song == nullptr) {
      voice_fail("no song");
      report_sound_failure("VOICE_START", "voice");
      return -1;
    }
    const std::string path(song);
    if (!valid_utf8(path)) {
      voice_fail("the song path is not UTF-8");
      report_sound_failure("VOICE_START", "voice");
      return -1;
    }
    const Listener listener{callback, user};
    Runs& r = runs();
    Started started;
    {
      std::lock_guard lock(r.mutex);
      // Joined by the exact path string. The new listener hears the next change; it is not called
      // for what has already happened.
      for (auto& [id, run] : r.runs) {
        if (run.song == path && live(run.view.state)) {
          run.listeners.push_back(listener);
          return id;
        }
      }
      auto result = start_locked(r, path, listener);
      if (!result.ok()) {
        voice_fail(result.message());
        report_sound_failure("VOICE_START", "voice");
        return -1;
      }
      started = *result;
    }
    // A run answered from the cache has no reader thread to call its listener. It is called once
    // here, after the lock is released and before the id is returned.
    if (started.done_at_once && callback != nullptr) callback(user);
    return started.id;
  } catch (...) {
    // voice_fail can itself throw, for instance when memory is short, and no exception may leave a
    // C function.
    try {
      voice_fail("the voice could not be started");
    } catch (...) {
    }
    return -1;
  }
}

// Copies the numbers and the text under one lock, so they belong to the same moment. An unknown id
// or a negative capacity returns -1 and leaves the outputs unwritten; null pointers for the
// numbers are skipped.
extern "C" int32_t qv_voice_state(int32_t id, double* first, double* second, char* text, int32_t capacity) {
  try {
    if (capacity < 0) return -1;
    Runs& r = runs();
    std::lock_guard lock(r.mutex);
    auto it = r.runs.find(id);
    if (it == r.runs.end()) return -1;
    const VoiceRunView& v = it->second.view;
    if (first != nullptr) *first = v.first;
    if (second != nullptr) *second = v.second;
    copy_cut(text, capacity, v.message);
    return v.state;
  } catch (...) {
    return -1;
  }
}

extern "C" void qv_voice_stop(int32_t id) {
  try {
    stop_run(id);
  } catch (...) {
  }
}

// Removes one listener with this user pointer. While others remain, nothing more happens;
// otherwise the run is stopped if live and then erased, so its id gives -1. The lock is released
// before stop_run, which takes it itself.
extern "C" void qv_voice_leave(int32_t id, void* user) {
  try {
    Runs& r = runs();
    {
      std::lock_guard lock(r.mutex);
      auto it = r.runs.find(id);
      if (it == r.runs.end()) return;
      auto& listeners = it->second.listeners;
      auto mine = std::find_if(listeners.begin(), listeners.end(), [user](const Listener& l) { return l.user == user; });
      if (mine != listeners.end()) listeners.erase(mine);
      if (!listeners.empty()) return;
    }
    stop_run(id);
    std::optional<pid_t> child;
    {
      std::lock_guard lock(r.mutex);
      auto it = r.runs.find(id);
      if (it == r.runs.end()) return;
      child = std::exchange(it->second.child, std::nullopt);
      r.runs.erase(it);
    }
    // A run that ended by its last line may still own its helper, which the
    // reader can no longer reap once the run is gone.
    if (child) end_helper(*child);
  } catch (...) {
  }
}

extern "C" const char* qv_voice_error(void) { return voice_error_text(); }
