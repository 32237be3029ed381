// The song file chooser: one audio file, picked by the user.
//
// There is no open panel here; `chooser_answer` stands in for the user (the
// tests drive it). The panel runs on the main thread: called there it runs
// at once; called elsewhere it is queued on the main queue (main_queue.h),
// and the caller waits first for the queue to answer (2 seconds) and then for
// the pick (600 seconds), giving -1 when either runs out.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

extern "C" {
// The chosen path's length (path and NUL in `buffer`), 0 when cancelled, -1
// on failure (null buffer, capacity below 2, no answer in time, a path that
// does not fit or is empty).
int32_t QvChooseAudioFile(char* buffer, int32_t capacity);
// The stand-in user's next pick, for a host that loads the bundle; null
// cancels.
void QvChooserAnswer(const char* path);
}

namespace qvofx {

int32_t choose_audio_file(char* buffer, int32_t capacity, std::chrono::milliseconds queue_wait,
                          std::chrono::milliseconds pick_wait);

// Whether the panel offers an item: folders but not packages; files whose
// lower-cased extension is one of wav, aif, aiff, flac, mp3, m4a, aac.
bool song_file_enabled(const std::string& path, bool is_folder, bool is_package);

// The stand-in user: the path the next panel picks, or nothing to cancel.
void chooser_answer(std::optional<std::string> path);
// How many panels were shown, and the title and button of the last one.
struct ChooserShown {
  int panels = 0;
  std::string title;
  std::string prompt;
};
ChooserShown chooser_shown();

}  // namespace qvofx
