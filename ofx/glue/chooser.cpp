/*
 * Runs the song pick on the main thread and copies the chosen path into the caller's buffer. A
 * caller on another thread queues two jobs in turn: an empty one that proves the main queue is
 * being pumped, then the pick itself, each with its own time limit. The answer and the record of
 * shown panels sit in one static StandIn behind a mutex.
 */
#include "glue/chooser.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "glue/main_queue.h"

namespace qvofx {
namespace {

struct StandIn {
  std::mutex mutex;
  std::optional<std::string> answer;
  ChooserShown shown;
};

StandIn& stand_in() {
  static StandIn s;
  return s;
}

// The open panel: files only, one item, title "Choose a song", button "Choose".
std::optional<std::string> choose_song() {
  StandIn& s = stand_in();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.shown.panels += 1;
  s.shown.title = "Choose a song";
  s.shown.prompt = "Choose";
  return s.answer;
}

// One per queued job, shared by the waiting caller and the job, with done and result guarded by
// the mutex.
struct Signal {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::optional<std::string> result;
};

int32_t copy_out(const std::optional<std::string>& path, char* buffer, int32_t capacity) {
  if (!path) return 0;
  // An empty path is a failure because 0 already means cancelled. The extra 1 is the NUL: 8191
  // characters fit a capacity of 8192, 8192 do not.
  if (path->empty() || path->size() + 1 > static_cast<size_t>(capacity)) return -1;
  std::memcpy(buffer, path->c_str(), path->size() + 1);
  return static_cast<int32_t>(path->size());
}

}  // namespace

int32_t choose_audio_file(char* buffer, int32_t capacity, std::chrono::milliseconds queue_wait,
                          std::chrono::milliseconds pick_wait) {
  if (!buffer || capacity < 2) return -1;
  if (on_main_thread()) return copy_out(choose_song(), buffer, capacity);

  auto ping = std::make_shared<Signal>();
  // The job gets its own heap-held reference, since a void pointer cannot carry a shared_ptr. The
  // Signal therefore outlives a caller that timed out and left.
  auto* ping_ref = new std::shared_ptr<Signal>(ping);
  QvOnMain(
      [](void* c) {
        auto* p = static_cast<std::shared_ptr<Signal>*>(c);
        {
          std::lock_guard<std::mutex> lock((*p)->mutex);
          (*p)->done = true;
        }
        (*p)->cv.notify_all();
        delete p;
      },
      ping_ref);
  {
    std::unique_lock<std::mutex> lock(ping->mutex);
    // The predicate is tested before sleeping, so a job that finished before the wait began is not
    // missed.
    if (!ping->cv.wait_for(lock, queue_wait, [&] { return ping->done; })) return -1;
  }

  auto pick = std::make_shared<Signal>();
  auto* pick_ref = new std::shared_ptr<Signal>(pick);
  QvOnMain(
      [](void* c) {
        auto* p = static_cast<std::shared_ptr<Signal>*>(c);
        // Picks before taking the Signal's lock, so a waiting caller can time out and leave while
        // the pick is still running.
        auto result = choose_song();
        {
          std::lock_guard<std::mutex> lock((*p)->mutex);
          (*p)->result = std::move(result);
          (*p)->done = true;
        }
        (*p)->cv.notify_all();
        delete p;
      },
      pick_ref);
  std::optional<std::string> result;
  {
    std::unique_lock<std::mutex> lock(pick->mutex);
    // Giving up here does not withdraw the job. It still runs when the queue is pumped, counts a
    // panel, and its result is dropped.
    if (!pick->cv.wait_for(lock, pick_wait, [&] { return pick->done; })) return -1;
    result = pick->result;
  }
  return copy_out(result, buffer, capacity);
}

bool song_file_enabled(const std::string& path, bool is_folder, bool is_package) {
  if (is_folder) return !is_package;
  static const std::set<std::string> kSongExtensions = {"wav", "aif", "aiff", "flac", "mp3", "m4a", "aac"};
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder name, so "/m.d/file" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return kSongExtensions.count(ext) > 0;
}

void chooser_answer(std::optional<std::string> path) {
  StandIn& s = stand_in();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.answer = std::move(path);
}

ChooserShown chooser_shown() {
  StandIn& s = stand_in();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.shown;
}

}  // namespace qvofx

extern "C" int32_t QvChooseAudioFile(char* buffer, int32_t capacity) {
  try {
    return qvofx::choose_audio_file(buffer, capacity, std::chrono::seconds(2), std::chrono::seconds(600));
  } catch (...) {
    return -1;
  }
}

extern "C" void QvChooserAnswer(const char* path) {
  try {
    qvofx::chooser_answer(path ? std::optional<std::string>(path) : std::nullopt);
  } catch (...) {
  }
}
