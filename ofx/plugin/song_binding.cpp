// The stack's song binding: the "sound" object naming the song's analysis
// file, found in the song cache and, on render threads only, analysed on
// the spot when neither the cache nor this instance's background job has
// it. Failed analyses are remembered per build so later frames never retry.
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>

#include "plugin/jobs/quorvel_jobs.h"
#include "plugin/quorvel.h"
#include "sound/json_text.h"
#include "tables/sound_tables.h"

namespace qvofx {
namespace {

bool regular_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// One mutex per analysis file, shared by every build and instance, so one
// file is analysed by one thread at a time.
std::shared_ptr<std::mutex> file_lock(const std::string& path) {
  static std::mutex guard;
  static std::map<std::string, std::shared_ptr<std::mutex>> locks;
  std::lock_guard<std::mutex> lock(guard);
  auto& entry = locks[path];
  if (!entry) entry = std::make_shared<std::mutex>();
  return entry;
}

}  // namespace

namespace song {

std::string settings(int move_ms, const std::string& voice) {
  std::string t = "{\"release\":" + std::to_string(move_ms);
  if (!voice.empty()) t += ",\"voice\":" + qvsound::json_text(voice);
  return t + "}";
}

bool analysis_path_for(const std::string& song, int move_ms, const std::string& voice, std::string* path,
                       std::string* error) {
  std::vector<char> buffer(4096);
  const int32_t n = qv_song_cache_path(song.c_str(), settings(move_ms, voice).c_str(), buffer.data(),
                                       static_cast<int32_t>(buffer.size()));
  if (n < 0) {
    *error = qv_song_error();
    return false;
  }
  path->assign(buffer.data(), static_cast<size_t>(n));
  return true;
}

bool analysis_ready(const std::string& analysis, std::string* damage) {
  struct stat before {};
  if (::stat(analysis.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return false;
  if (qv_song_counts(analysis.c_str(), nullptr, nullptr) == 0) return true;
  const std::string error = qv_song_error();
  // Only the file that was read goes aside: a job may have put a new one in
  // its place meanwhile. One that cannot be moved stays (nothing is deleted).
  struct stat now {};
  if (::stat(analysis.c_str(), &now) == 0 && now.st_dev == before.st_dev && now.st_ino == before.st_ino) {
    std::error_code ec;
    std::filesystem::rename(analysis, analysis + ".damaged", ec);
  }
  if (damage) *damage = error;
  return false;
}

std::string damaged_hint(const std::string& analysis, const std::string& damage) {
  return "The saved analysis " + analysis + " could not be used (" + damage +
         "), so the song is read again. Until then frames render without the sound.";
}

}  // namespace song

bool SongFailures::before(const std::string& analysis, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = failed_.find(analysis);
  if (it == failed_.end()) return false;
  if (error) *error = it->second;
  return true;
}

void SongFailures::record(const std::string& analysis, const std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  failed_[analysis] = error;
}

void SongFailures::forget(const std::string& analysis) {
  std::lock_guard<std::mutex> lock(mutex_);
  failed_.erase(analysis);
}

int Quorvel::move_ms() const {
  const double x = qvsound::snap(fetch("songLength").number(), qvsound::kMoveLength.step, qvsound::kMoveLength.min,
                                 qvsound::kMoveLength.max);
  return static_cast<int>(std::floor(x + 0.5));
}

std::string Quorvel::voice_kept() const { return fetch("songVoiceKept").text(); }

std::string Quorvel::song_binding(double time, std::string* song_missing, bool may_analyse) {
  const std::string song_path = fetch("songPath").text();
  if (song_path.empty()) return {};
  const int ms = move_ms();
  const std::string voice = voice_kept();
  auto missing = [&] {
    song_finished_.store(true);
    if (song_missing && !regular_file(song_path)) *song_missing = song_path;
  };
  std::string analysis, error;
  if (!song::analysis_path_for(song_path, ms, voice, &analysis, &error)) {
    missing();
    return {};
  }
  std::string damage;
  bool ready = song::analysis_ready(analysis, &damage);
  if (!damage.empty()) log_line("render: the saved analysis %s is damaged, so it is read again: %s", analysis.c_str(),
                                damage.c_str());
  if (!ready) {
    {
      std::lock_guard<std::mutex> lock(song_lock_);
      if (reading_path_ == analysis) return {};
    }
    // Main-thread callers never analyse: the host would freeze for the
    // whole decode. They build without the song until it is ready.
    if (!may_analyse) return {};
    const auto t0 = std::chrono::steady_clock::now();
    bool analysed = false;
    bool failed = build_.song_failures().before(analysis, &error);
    if (!failed) {
      std::shared_ptr<std::mutex> file = file_lock(analysis);
      std::lock_guard<std::mutex> lock(*file);
      if (song::analysis_ready(analysis, nullptr)) {
        ready = true;
      } else if (build_.song_failures().before(analysis, &error)) {
        failed = true;
      } else if (qv_song_analyze(song_path.c_str(), song::settings(ms, voice).c_str(), analysis.c_str(), nullptr) ==
                 0) {
        ready = analysed = true;
      } else {
        error = qv_song_error();
        build_.song_failures().record(analysis, error);
        failed = true;
      }
    }
    if (failed) {
      missing();
      std::lock_guard<std::mutex> lock(song_lock_);
      const std::string key = song_path + "\n" + error;
      if (key != last_song_failure_) {
        last_song_failure_ = key;
        log_line("render: the song %s cannot be read, so frames render without it: %s", song_path.c_str(),
                 error.c_str());
      }
      return {};
    }
    if (analysed) {
      log_line("render: read the song at Move length %d ms in %lld ms", ms,
               static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - t0)
                                          .count()));
      song_finished_.store(true);
    }
  }
  {
    std::lock_guard<std::mutex> lock(song_lock_);
    ready_path_ = analysis;
  }
  const double drive = qvsound::snap(fetch("songDrive").number_at(time), qvsound::kDrive.step, qvsound::kDrive.min,
                                     qvsound::kDrive.max);
  return "{\"analysisPath\":" + qvsound::json_text(analysis) + ",\"fps\":" + qvsound::json_number(clip_rate().second) +
         ",\"origin\":" + qvsound::json_number(starts_at()) + ",\"sensitivity\":" + qvsound::json_number(drive) +
         ",\"offset\":0,\"rate\":1}";
}

}  // namespace qvofx
