// The instance's song: which analysis file it binds, the background job
// that writes a missing one, and the Song group's status line and controls.
// Main thread; the render path reads the bound file under the song lock.
#include <cmath>
#include <cstdint>
#include <filesystem>

#include "glue/chooser.h"
#include "glue/main_queue.h"
#include "plugin/jobs/quorvel_jobs.h"
#include "plugin/quorvel.h"
#include "plugin/writes.h"
#include "sound/timecode.h"
#include "tables/sound_tables.h"

namespace qvofx {
namespace {

// The error_code overload reports a failed lookup as false where the other would throw. An empty
// path is false too.
bool regular_file(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// A monotonic count, so a change of the wall clock cannot bend a duration. Only the difference of
// two readings means anything.
long long steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Packs the instance id into the callback's pointer argument; it is never dereferenced. A late
// callback thus looks the instance up by id and holds no pointer to an object that may be gone.
// song_on_main unpacks it.
void* user_of(uint64_t id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }

std::string file_name(const std::string& path) {
  const size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string clip_short_error(const std::string& error) {
  return error.find("has no sound") != std::string::npos ? "This clip has no sound" : song::short_error(error);
}

// The id does not say which build it belongs to, so each registry is asked until one answers true.
// If none does, the news is dropped.
void song_on_main(void* user) {
  const auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(user));
  for (Build* b : {&layers_build(), &spark_field_build(), &single_build()}) {
    if (b->registry().with_instance(id, [](Quorvel& q) { q.song_news(); })) return;
  }
}

}  // namespace

namespace song {

// The first matching row wins, so order counts: an error holding both "has no sound" and "cannot
// be read" gives "This file has no sound". song_failed compares the result with "Song not found",
// so that wording has to change in both places.
std::string short_error(const std::string& error) {
  struct Row {
    const char* has;
    const char* text;
  };
  static const Row kRows[] = {{"10 minutes", "Longer than 10 minutes"},
                              {"has no sound", "This file has no sound"},
                              {"audio could not be", "This file's audio cannot be read"},
                              {"cannot be read", "Song not found"},
                              {"No such file", "Song not found"}};
  for (const Row& r : kRows) {
    if (error.find(r.has) != std::string::npos) return r.text;
  }
  return "The song cannot be read";
}

}  // namespace song

// Goes through QvOnMain, so the instance's parameters and run fields are touched on the main
// thread only and need no lock for this callback.
void Quorvel::song_analyzed(void* user) { QvOnMain(&song_on_main, user); }

// A run that was cancelled or already polled leaves song_run_ at 0, and its late news ends here.
// The flag is raised before `busy` is looked at, so news that arrives in the middle of other work
// is kept for song_catch_up.
void Quorvel::song_news() {
  if (song_run_ <= 0) return;
  song_news_.store(true);
  if (busy) return;
  busy = true;
  try {
    if (poll_song_run()) {
      refresh_song(false);
      song_finished_.store(true);
      // Counting up gives the parameter a new value each time; writing a fixed one would be no
      // change the second time.
      Param refresh = fetch("refresh");
      refresh.set_number(refresh.integer() + 1);
    }
  } catch (...) {
    // Swallowing the exception keeps it out of the main queue's callback and lets the line that
    // clears `busy` run. Otherwise later news would stop at the busy check.
    log_line("song: could not apply background analysis result");
  }
  busy = false;
}

bool Quorvel::own_sound() const { return fetch("songOwn").boolean(); }

void Quorvel::set_own_sound(bool own) { set_number_if(fetch("songOwn"), own ? 1 : 0); }

// song_binding writes ready_path_ from render threads, hence the lock.
void Quorvel::set_ready(const std::string& path) {
  std::lock_guard<std::mutex> lock(song_lock_);
  ready_path_ = path;
}

void Quorvel::set_status(const std::string& text, const std::string& hint) {
  Param status = fetch("songStatus");
  set_text_if(status, text);
  {
    std::lock_guard<std::mutex> lock(song_lock_);
    status_text_ = text;
  }
  // When clip_rate().first is false the label carries the text as well, for example "Song: None".
  // status_label_ has to be set before this call, as refresh_song does.
  if (!clip_rate().first) set_label(status, status_label_ + ": " + text);
  if (hint != status_hint_) {
    set_hint(status, hint);
    status_hint_ = hint;
  }
}

void Quorvel::song_failed(const std::string& path, const std::string& error) {
  const std::string short_text = song::short_error(error);
  std::string detail;
  // "Song not found" can also come from a file that exists but cannot be read, so the disk is
  // asked before the hint says the file is missing.
  if (short_text == "Song not found" && !regular_file(path)) {
    detail = "The file is not at " + path +
             ".\nQuorvel renders without the sound until the file is back or another song is chosen.";
  } else {
    detail = error;
    if (!detail.empty() && detail[0] >= 'a' && detail[0] <= 'z') detail[0] = static_cast<char>(detail[0] - 'a' + 'A');
  }
  set_status(short_text, detail);
  set_ready("");
  show_voice("");
  log_line("song %s: %s", path.c_str(), error.c_str());
}

// Reports a change once: the new state is stored before returning true. refresh_song stores it
// too, so a refresh in between uses the change up.
bool Quorvel::song_presence_changed() {
  const std::string path = fetch("songPath").text();
  const bool missing = !path.empty() && !regular_file(path);
  if (missing == song_missing_) return false;
  song_missing_ = missing;
  return true;
}

void Quorvel::show_start() {
  double from = fetch("songFrom").number();
  if (!std::isfinite(from)) from = 0;
  double first = 0;
  if (user_edit_ && clip_first_at(&first) && std::fabs(first - from) > 1e-6) {
    log_line("Starts at counts from %.4f s of the clip's media, its first frame (it counted from %.4f s)", first, from);
    set_number_if(fetch("songFrom"), first);
    from = first;
  }
  const double fps = clip_rate().second;
  const double f = fps > 0 ? fps : 24;
  const long long frames = std::llround(f * (starts_at() - from));
  // Digits count whole frames by the rounded rate: 10 s at 23.976 fps is 240 frames, shown as
  // 00:00:10:00. A rate below 0.5 would round to 0 and divide by zero, so anything under 2 becomes
  // 1.
  unsigned long long per = fps > 0 ? static_cast<unsigned long long>(std::floor(fps + 0.5)) : 24;
  if (per < 2) per = 1;
  // The sign is printed apart and the digits come from the absolute count: at 24 fps, -30 frames
  // is -00:00:01:06.
  const unsigned long long n = static_cast<unsigned long long>(frames < 0 ? -frames : frames);
  const unsigned long long seconds = n / per, frame = n % per;
  char text[64];
  std::snprintf(text, sizeof text, "%s%02llu:%02llu:%02llu:%02llu", frames < 0 ? "-" : "", seconds / 3600,
                seconds / 60 % 60, seconds % 60, frame);
  set_text_if(fetch("songStart"), text);
}

// Leaves with the same user pointer the run was started with. Clearing reading_path_ matters to
// the render path: while it names an analysis, song_binding renders without sound and does not
// analyse that file itself.
void Quorvel::cancel_song_run() {
  if (song_run_ > 0) qv_song_analyze_leave(song_run_, user_of(id_));
  song_run_ = 0;
  song_run_song_.clear();
  song_run_path_.clear();
  song_run_own_ = false;
  std::lock_guard<std::mutex> lock(song_lock_);
  reading_path_.clear();
}

void Quorvel::start_song_analysis(const std::string& path, int move_ms, const std::string& voice,
                                  const std::string& analysis, bool own) {
  // A remembered failure would make song_binding give up on this file, so a new attempt begins by
  // forgetting it.
  build_.song_failures().forget(analysis);
  const std::string hint = own ? "Reading the clip's sound in the background." : "Reading the song in the background.";
  // The same file read for the other purpose is a different run, because poll_song_run binds the
  // clip's sound only when the run's `own` is set.
  if (song_run_ > 0 && song_run_path_ == analysis && song_run_own_ == own) {
    set_status("Reading the song...", hint);
    return;
  }
  cancel_song_run();
  const int32_t id = qv_song_analyze_start(path.c_str(), song::settings(move_ms, voice).c_str(), analysis.c_str(),
                                           &Quorvel::song_analyzed, user_of(id_));
  if (id <= 0) {
    const std::string error = qv_song_error();
    // Recorded so that frames needing this analysis do not try it again one after another.
    build_.song_failures().record(analysis, error);
    // The clip's file is not the bound song yet, so only the status line changes. song_failed
    // would also unbind the song in use.
    if (own) {
      set_status(clip_short_error(error), error);
      log_line("the clip's sound %s: %s", path.c_str(), error.c_str());
    } else {
      song_failed(path, error);
    }
    return;
  }
  song_run_ = id;
  song_run_song_ = path;
  song_run_path_ = analysis;
  song_run_own_ = own;
  song_run_move_ms_ = move_ms;
  song_run_start_ms_ = steady_ms();
  {
    std::lock_guard<std::mutex> lock(song_lock_);
    reading_path_ = analysis;
  }
  set_status("Reading the song...", hint);
}

// State 0 means still running. For any other state the run's fields are copied and cleared first,
// so a refresh_song from here on sees no run and cannot handle the result twice. True means a
// result, good or bad, was applied.
bool Quorvel::poll_song_run() {
  if (song_run_ <= 0) return false;
  float progress = 0;
  char text[1024] = {};
  const int32_t state = qv_song_analyze_state(song_run_, &progress, text, sizeof text);
  if (state == 0) return false;
  const int32_t id = song_run_;
  const std::string path = song_run_song_, analysis = song_run_path_;
  const bool own = song_run_own_;
  const int move_ms = song_run_move_ms_;
  const long long started = song_run_start_ms_;
  song_run_ = 0;
  song_run_song_.clear();
  song_run_path_.clear();
  song_run_own_ = false;
  {
    std::lock_guard<std::mutex> lock(song_lock_);
    reading_path_.clear();
  }
  qv_song_analyze_leave(id, user_of(id_));
  if (state == 2) {
    std::string error = text[0] ? std::string(text) : std::string(qv_song_error());
    build_.song_failures().record(analysis, error);
    if (own) {
      set_status(clip_short_error(error), error);
      log_line("the clip's sound %s: %s", path.c_str(), error.c_str());
    } else {
      song_failed(path, error);
    }
    return true;
  }
  if (state == 1) {
    log_line("song read in background at Move length %d ms in %lld ms", move_ms, steady_ms() - started);
    // The clip's file becomes the song only now that its analysis exists; until then the earlier
    // choice stands. songOwn and songAt are written before songPath, so whoever reacts to the new
    // path finds them already matching.
    if (own) {
      if (fetch("songPath").text() != path) forget_voice();
      set_own_sound(true);
      Param at = fetch("songAt");
      if (std::fabs(at.number()) > 1e-6) at.set_number(0);
      set_text_if(fetch("songPath"), path);
    }
    set_ready(analysis);
    return true;
  }
  return false;
}

// Brings controls, status and bound analysis in line with the parameters, taking the first case
// that fits. With `start` false it never begins a job.
void Quorvel::refresh_song(bool start) {
  // Polled before songPath is read, because a finished run on the clip's sound writes that
  // parameter.
  if (song_run_ > 0) poll_song_run();
  const std::string path = fetch("songPath").text();
  const bool active = !path.empty();
  const bool own = active && own_sound();
  set_hidden(fetch("songStart"), !active || own);
  set_hidden(fetch("songPlayhead"), !active || own);
  for (const char* name : {"songDrive", "songLength", "songShow"}) set_hidden(fetch(name), !active);
  if (active && voice_run_ > 0) poll_voice();
  // song_catch_up compares against this value, so it has to be the one this refresh works with.
  kept_voice_seen_ = voice_kept();
  set_label(fetch("song"), !active ? "Song" : own ? "Song: the clip's sound" : "Song: " + file_name(path));
  status_label_ = active ? "Status" : "Song";
  if (clip_rate().first) set_label(fetch("songStatus"), status_label_);
  not_read_yet_ = false;
  song_missing_ = active && !regular_file(path);
  // Returns without touching the ready path, so a song bound earlier keeps playing its part while
  // the clip's sound is read.
  if (song_run_ > 0 && song_run_own_) {
    set_status("Reading the song...", "Reading the clip's sound in the background.");
    return;
  }
  if (!active) {
    set_status("None", "Choose a song for the moves and reactions to follow.");
    set_ready("");
    show_voice("");
    return;
  }
  show_start();
  const int ms = move_ms();
  std::string analysis, error;
  if (!song::analysis_path_for(path, ms, kept_voice_seen_, &analysis, &error)) {
    song_failed(path, error);
    return;
  }
  std::string damage;
  // `damage` is filled only when a file was there but could not be used; a file that is simply
  // absent leaves it empty.
  if (song::analysis_ready(analysis, &damage)) {
    int32_t kicks = 0, snares = 0;
    if (qv_song_counts(analysis.c_str(), &kicks, &snares) != 0) {
      song_failed(path, qv_song_error());
      return;
    }
    set_status(std::to_string(kicks) + (kicks == 1 ? " kick, " : " kicks, ") + std::to_string(snares) +
                   (snares == 1 ? " snare" : " snares"),
               own ? "The kicks and snares in the clip's own sound. Moves and reactions follow it."
                   : "The kicks and snares in the song. Moves and reactions follow its sound.");
    set_ready(analysis);
    show_voice(analysis);
    return;
  }
  if (!damage.empty()) log_line("song %s: the saved analysis %s is damaged: %s", path.c_str(), analysis.c_str(),
                                damage.c_str());
  if (song_run_ > 0 && song_run_path_ == analysis) {
    set_status("Reading the song...", "Reading the song in the background.");
    set_ready("");
    show_voice("");
    return;
  }
  if (start) {
    set_ready("");
    show_voice("");
    start_song_analysis(path, ms, kept_voice_seen_, analysis, false);
    // Only when the run did start: a refused start has already put its failure in the status, and
    // this hint would hide it.
    if (!damage.empty() && song_run_ > 0) set_status("Reading the song...", song::damaged_hint(analysis, damage));
    return;
  }
  // No failure on record means nobody has tried yet. Otherwise `error` now holds the remembered
  // text for song_failed below.
  if (!build_.song_failures().before(analysis, &error)) {
    not_read_yet_ = true;
    set_status("Not read on this computer yet",
               damage.empty() ? "It is read when a frame needs it, or when you change a Sound control."
                              : song::damaged_hint(analysis, damage));
    set_ready("");
    show_voice("");
    return;
  }
  song_failed(path, error);
}

void Quorvel::choose_song() {
  char buffer[8192] = {};
  const int32_t n = QvChooseAudioFile(buffer, sizeof buffer);
  if (n < 0) {
    log_line("the song chooser could not open");
    set_status("The file chooser did not open", "Press Choose song again.");
    return;
  }
  // Zero means nothing was chosen, and every parameter stays as it was.
  if (n == 0) return;
  const std::string chosen(buffer, static_cast<size_t>(n));
  const std::string old = fetch("songPath").text();
  double first = 0;
  // Going from no song, or from the clip's own sound, puts the start at the clip's first frame;
  // swapping one chosen song for another keeps the start. own_sound() has to be asked before it is
  // cleared below.
  if ((old.empty() || own_sound()) && clip_first_at(&first) && std::isfinite(first)) {
    set_number_if(fetch("songAt"), first);
  }
  if (chosen != old) forget_voice();
  set_own_sound(false);
  set_text_if(fetch("songPath"), chosen);
  refresh_song(true);
}

void Quorvel::start_at_playhead(double time) {
  double first = 0, rate = 24;
  seconds_at(time, &first, &rate);
  // Turns host time into seconds: time 148 with first 100 and rate 24 gives 2 s.
  fetch("songAt").set_number((time - first) / rate);
  log_line("Start at playhead: time %.2f, the song starts at %.4f s of the clip's media", time, starts_at());
  refresh_song(false);
}

void Quorvel::use_clip_sound() {
  const std::string file = effect_props().text_or("OfxImageEffectPropSrcFilePath", "");
  log_line("Use the clip's sound: the clip's file is '%s'", file.c_str());
  if (file.empty()) {
    set_status("No clip file here",
               "Resolve does not say which file this clip comes from here (the Fusion page never does). Press Use "
               "the clip's sound on the Edit or Color page, or press Choose song.");
    return;
  }
  const int ms = move_ms();
  std::string analysis, error;
  if (!song::analysis_path_for(file, ms, "", &analysis, &error)) {
    set_status(clip_short_error(error), error);
    log_line("the clip's sound %s: %s", file.c_str(), error.c_str());
    return;
  }
  // Nothing is bound yet in this case; poll_song_run writes the parameters once the job succeeds.
  if (!song::analysis_ready(analysis, nullptr)) {
    start_song_analysis(file, ms, "", analysis, true);
    return;
  }
  // An older run on a clip's sound would write songPath when it finished and undo this choice.
  cancel_song_run();
  if (fetch("songPath").text() != file) forget_voice();
  set_own_sound(true);
  Param at = fetch("songAt");
  if (std::fabs(at.number()) > 1e-6) at.set_number(0);
  set_text_if(fetch("songPath"), file);
  refresh_song(false);
}

void Quorvel::typed_start() {
  const std::string text = fetch("songStart").text();
  const double rate = clip_rate().second;
  double from = fetch("songFrom").number();
  if (!std::isfinite(from)) from = 0;
  double seconds = 0;
  if (qvsound::read_timecode(text, rate, &seconds)) {
    const double start = from + seconds;
    // The field shows whole frames, so a start between frames reads back slightly off. At 25 fps
    // the limit is 0.02 s: a start of 1.01 s shown as 00:00:01:00 is not moved to 1.00 s.
    // Unreadable text changes nothing, and show_start writes the real start back.
    if (std::fabs(start - starts_at()) > 0.5 / (rate > 0 ? rate : 24)) fetch("songAt").set_number(start);
  }
  show_start();
}

bool Quorvel::song_catch_up() {
  // Each flag is cleared before the refresh, so news arriving during it is kept. The test stops at
  // the first true one, and flags after it stay up for a later call.
  if (song_finished_.exchange(false) || song_news_.exchange(false) || song_presence_changed() ||
      voice_news_.exchange(false)) {
    refresh_song(false);
    return true;
  }
  if (voice_kept() != kept_voice_seen_) {
    refresh_song(false);
    return true;
  }
  return false;
}

// Presses and typed text act only when `user` is true, so a value set by code starts no chooser or
// job. A changed songLength names another analysis file, and only a user's change starts reading
// it; otherwise the status just reports it.
void Quorvel::song_changed(const std::string& name, bool user, double time) {
  if (name == "songAt" || name == "songPath" || name == "songVoiceKept") {
    refresh_song(false);
  } else if (name == "songLength") {
    refresh_song(user);
  } else if (name == "songClip") {
    if (user) use_clip_sound();
  } else if (name == "songStart") {
    if (user) typed_start();
  } else if (name == "songChoose") {
    if (user) choose_song();
  } else if (name == "songPlayhead") {
    if (user) start_at_playhead(time);
  } else if (name == "songVoiceRun") {
    if (user) press_voice_run();
  } else if (name == "songDrive" || name == "songShow") {
    if (!fetch("songPath").text().empty()) show_start();
  }
}

}  // namespace qvofx
