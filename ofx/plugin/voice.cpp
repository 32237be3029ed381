// The instance's voice separation: the "AI stems" lines and button of the
// Song group, following the instance's voice run of the engine library, and
// keeping its result in "songVoiceKept", which the song binding hands to the
// next analysis. Main thread; the run's listener only queues its main half.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "glue/main_queue.h"
#include "plugin/jobs/quorvel_jobs.h"
#include "plugin/quorvel.h"
#include "plugin/writes.h"

namespace qvofx {
namespace {

constexpr const char* kRunHint =
    "Separates Vocals, Bass, Kick, and Snare locally for higher accuracy. The first time, it downloads 84 MB.";
constexpr const char* kNoDownload = "It could not download. Check your connection.";
constexpr const char* kNoSeparate = "It could not separate this song.";

// Pairs a status text with the parameter that displays it. The match is by exact text, so both
// must stay equal to what show_voice passes on.
struct VoiceLine {
  const char* name;
  const char* status;
};
// "Separated" and "None in this part" are spelled out again in show_voice. If one copy changed
// alone, its status would match no row and appear in "songVoice" instead.
constexpr VoiceLine kVoiceLines[] = {{"songVoiceFound", "Separated"},
                                     {"songVoiceNone", "None in this part"},
                                     {"songVoiceNoGet", kNoDownload},
                                     {"songVoiceNoSep", kNoSeparate}};

// The listener carries the instance's id packed into a pointer, not the address of a Quorvel, so a
// call still queued when the instance is gone has no dangling object to reach.
void* user_of(uint64_t id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }

// Unpacks the id and tries the three builds in turn, stopping at the first whose with_instance
// returns true. An id found in none of them does nothing.
void voice_on_main(void* user) {
  const auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(user));
  for (Build* b : {&layers_build(), &spark_field_build(), &single_build()}) {
    if (b->registry().with_instance(id, [](Quorvel& q) { q.voice_news(); })) return;
  }
}

long long nearest(double v) { return std::llround(v); }

}  // namespace

void Quorvel::voice_heard(void* user) { QvOnMain(&voice_on_main, user); }

// Draws the whole group in one go. An empty status hides the status lines and an empty button
// hides the button. The action is stored with the label because press_voice_run acts on that word,
// which keeps the button's text and its effect in step.
void Quorvel::show_voice_lines(const std::string& status, const std::string& detail, const std::string& button,
                               const std::string& hint, const std::string& action) {
  const bool no_rate = !clip_rate().first;
  const VoiceLine* match = nullptr;
  for (const VoiceLine& line : kVoiceLines) {
    if (status == line.status) match = &line;
  }
  Param voice = fetch("songVoice");
  // A null match has two causes, an empty status or a text outside the table such as
  // "Starting...", and only the second may show the plain line.
  const bool plain = match == nullptr && !status.empty();
  set_hidden(voice, !plain);
  if (plain) {
    set_text_if(voice, status);
    if (no_rate) set_label(voice, "AI stems: " + status);
    set_hint(voice, detail);
  }
  for (const VoiceLine& line : kVoiceLines) {
    Param p = fetch(line.name);
    // Compares addresses, so the loop must take rows by reference. At most one row is shown, and a
    // null match hides them all.
    set_hidden(p, &line != match);
    if (&line == match && no_rate) set_label(p, "AI stems: " + status);
  }
  Param run = fetch("songVoiceRun");
  set_hidden(run, button.empty());
  if (!button.empty()) {
    set_label(run, button);
    set_hint(run, hint);
  }
  voice_action_ = action;
}

// The first case that holds wins: a current run, no analysis, a remembered failure, a voice share
// in the analysis, then the offer to separate. A failure therefore hides a share that is already
// there.
void Quorvel::show_voice(const std::string& analysis) {
  if (voice_run_ < 1) {
    if (analysis.empty()) {
      show_voice_lines("", "", "", "", "");
    } else if (!voice_failure_.empty()) {
      show_voice_lines(voice_failure_, "", "Try again", kRunHint, "again");
    } else {
      const double share = qv_song_voice_share(analysis.c_str());
      // A negative share moves on to the button. A share of 0.02 reads "None in this part" and
      // 0.03 reads "Separated".
      if (share >= 0) {
        show_voice_lines(share < 0.03 ? "None in this part" : "Separated", "", "", "", "");
      } else if (qv_voice_model_here() == 1) {
        show_voice_lines("", "", "Separate AI stems", "Separates Vocals, Bass, Kick, and Snare locally for higher accuracy.",
                         "find");
      } else {
        show_voice_lines("", "", "Separate AI stems \xc2\xb7 84 MB", kRunHint, "find");
      }
    }
    return;
  }
  double a = 0, b = 0;
  const int32_t state = qv_voice_state(voice_run_, &a, &b, nullptr, 0);
  std::string status;
  // With a = 30 and b = 120 this shows 25%. A b of zero shows 0 instead of dividing by it.
  if (state == 3) {
    status = "Separating \xc2\xb7 " + std::to_string(b > 0 ? nearest(a / b * 100) : 0) + "%";
  } else if (state == 2) {
    status = "Getting ready...";
  } else if (state == 1) {
    status = "Downloading \xc2\xb7 " + std::to_string(b > 0 ? nearest(a / b * 84) : 0) + " of 84 MB";
  } else {
    status = "Starting...";
  }
  show_voice_lines(status, "Runs in the background. Vocals, Bass, Kick, and Snare update automatically when finished.",
                   "Stop", "Stops separating AI stems.", "stop");
}

// Settles a run that has left states 0 to 3. Past that check, each path leaves the run once and
// sets voice_run_ to 0; the local copy still serves the log lines.
void Quorvel::poll_voice() {
  std::vector<char> text(4096, '\0');
  double a = 0, b = 0;
  const int32_t run = voice_run_;
  const int32_t state = qv_voice_state(run, &a, &b, text.data(), static_cast<int32_t>(text.size()));
  if (state >= 0 && state <= 3) return;
  if (state == 5) {
    // In this state a is read as a flag that picks the message, not as progress as in show_voice.
    voice_failure_ = a > 0.5 ? kNoDownload : kNoSeparate;
    log_line("Separate AI stems: run %d failed: %s", run, text.data());
  }
  if (state == 4) {
    const std::string file = text.data();
    // The run is let go before the result is handled, so if a later step throws into voice_news,
    // no finished run stays attached.
    voice_run_ = 0;
    qv_voice_leave(run, user_of(id_));
    double share = 0;
    // The first call passes no buffer and only learns the size; the second must return that same
    // size, or the result counts as unreadable.
    const int32_t size = qv_voice_kept(file.c_str(), nullptr, 0, &share);
    std::vector<char> kept(size > 0 ? static_cast<size_t>(size) + 1 : 1, '\0');
    if (size > 0 && qv_voice_kept(file.c_str(), kept.data(), size + 1, &share) == size) {
      const std::string voice(kept.data(), static_cast<size_t>(size));
      set_text_if(fetch("songVoiceKept"), voice);
      const std::string song = fetch("songPath").text();
      const int ms = move_ms();
      log_line("Separate AI stems: landed (run %d, %d bytes kept, vocals in %.0f%% of the song)", run, size,
               share * 100);
      std::string analysis, error;
      if (song::analysis_path_for(song, ms, voice, &analysis, &error)) {
        // An analysis that is already ready for this song, length and voice is adopted at once;
        // otherwise a new one starts.
        if (!song::analysis_ready(analysis, nullptr)) {
          start_song_analysis(song, ms, voice, analysis, false);
        } else {
          set_ready(analysis);
        }
      }
      song_finished_.store(true);
    } else {
      voice_failure_ = kNoSeparate;
      log_line("Separate AI stems: the result cannot be read: %s", size < 0 ? qv_voice_error() : "empty");
    }
    return;
  }
  // Reached by state 5 and by values outside 0 to 5; the latter leave voice_failure_ as it was.
  qv_voice_leave(run, user_of(id_));
  voice_run_ = 0;
}

void Quorvel::forget_voice() {
  set_text_if(fetch("songVoiceKept"), "");
  voice_failure_.clear();
  // Leaves the run without the qv_voice_stop that the Stop button sends first.
  if (voice_run_ > 0) qv_voice_leave(voice_run_, user_of(id_));
  voice_run_ = 0;
}

// A queued call can arrive after the run was stopped or forgotten, hence the first check. The flag
// is set before the busy test, so news that comes while busy still leaves a mark.
void Quorvel::voice_news() {
  if (voice_run_ <= 0) return;
  voice_news_.store(true);
  if (busy) return;
  busy = true;
  try {
    const int32_t state = qv_voice_state(voice_run_, nullptr, nullptr, nullptr, 0);
    if (state < 0 || state >= 4) {
      poll_voice();
      refresh_song(false);
      Param refresh = fetch("refresh");
      refresh.set_number(refresh.integer() + 1);
    } else {
      std::string ready;
      {
        std::lock_guard<std::mutex> lock(song_lock_);
        ready = ready_path_;
      }
      show_voice(ready);
    }
  } catch (...) {
    // Swallowing every exception here guarantees that busy is reset below; otherwise later news
    // would return early.
    log_line("Separate AI stems: could not update status");
  }
  busy = false;
}

void Quorvel::press_voice_run() {
  const std::string song = fetch("songPath").text();
  if (song.empty()) return;
  if (voice_run_ <= 0) {
    if (voice_action_ == "find" || voice_action_ == "again") {
      voice_failure_.clear();
      const int32_t id = qv_voice_start(song.c_str(), &Quorvel::voice_heard, user_of(id_));
      if (id < 0) {
        voice_failure_ = kNoSeparate;
        log_line("Separate AI stems: could not start: %s", qv_voice_error());
      } else {
        voice_run_ = id;
        log_line("Separate AI stems: run %d on %s", id, song.c_str());
      }
    }
  } else {
    // The state is read afresh because the run may have ended since the button was drawn. In that
    // case nothing is stopped, and the run is left for poll_voice to collect.
    const int32_t state = qv_voice_state(voice_run_, nullptr, nullptr, nullptr, 0);
    if (voice_action_ == "stop" && state >= 0 && state <= 3) {
      log_line("Separate AI stems: stopped (run %d)", voice_run_);
      qv_voice_stop(voice_run_);
      qv_voice_leave(voice_run_, user_of(id_));
      voice_run_ = 0;
    }
  }
  refresh_song(false);
}

}  // namespace qvofx
