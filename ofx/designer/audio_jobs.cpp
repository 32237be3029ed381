// The page's song and voice jobs: the file picker, starting and replacing
// jobs, and a main-thread poll that turns job states into audio states for
// the page. Main thread.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "designer/designer_core.h"
#include "designer/stack_text.h"

namespace qvdesigner {
namespace {

using nlohmann::json;

// Buffer size in bytes for the cache path, the job state texts and the first read of a kept voice
// record.
constexpr int32_t kTextCapacity = 1024;
constexpr int kLaneColumns = 96;
// The page may only name the song bound to the effect or the file chosen here.
constexpr const char* kSongRefused =
    "Only the song bound to the effect or a file chosen with Choose Audio File can be used here.";

// JSON has no NaN or infinity and the json library writes them as null, so engine numbers pass
// through here first.
double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// The analysis settings: the move length as "release" and, with a kept
// voice, the voice, so that the analysis merges the separated stems.
std::string analysis_settings(int32_t release_ms, const std::string& kept_voice) {
  std::string text = "{\"release\":" + std::to_string(release_ms);
  // The kept voice is itself JSON text and goes in as an escaped string, not as a nested object.
  if (!kept_voice.empty()) text += ",\"voice\":" + json_escape(kept_voice);
  return text + "}";
}

}  // namespace

void DesignerCore::send_audio_state(const json& state) {
  // The guard makes this a no-op while the page has not defined its handler; the replace handler
  // keeps invalid UTF-8 in an error text or path from throwing.
  eval_js("window.__qvAudioState && window.__qvAudioState(" +
          state.dump(-1, ' ', false, json::error_handler_t::replace) + ");");
}

void DesignerCore::ensure_audio_timer() {
  // Song and voice jobs share one timer, so a second job started while it runs must not start
  // another.
  if (timer_on_ || !platform_.modal) return;
  timer_on_ = true;
  platform_.modal->start_timer(0.15, [alive = alive_, this] {
    if (*alive) poll_audio_jobs();
  });
}

bool DesignerCore::song_accepted(const std::string& path) const {
  // The empty check comes first because an unset audio_path_ or song_path would otherwise match an
  // empty request.
  return !path.empty() && (path == audio_path_ || path == req_.song_path);
}

void DesignerCore::pick_audio_file() {
  if (closed_ || !platform_.picker) return;
  const std::optional<std::string> path = platform_.picker->pick_audio("Choose Audio File for Quorvel");
  if (!path || path->empty()) return;
  // Stored before the page is told, so that the path it sends back passes song_accepted. A new
  // choice replaces the earlier one.
  audio_path_ = *path;
  const std::string name = std::filesystem::path(*path).filename().string();
  eval_js("(function(p){ window.__qvAudioPicked && window.__qvAudioPicked(p.path, p.name); })(" +
          json({{"path", *path}, {"name", name}}).dump(-1, ' ', false, json::error_handler_t::replace) + ");");
}

void DesignerCore::start_analyze_audio(const std::string& path, int32_t move_length_ms) {
  if (path.empty()) return;
  if (!song_accepted(path)) {
    send_audio_state({{"status", "error"}, {"error", kSongRefused}});
    return;
  }
  // At most one analysis is followed. The old one is left before anything below can fail, so an
  // error return leaves song_job_ at -1.
  if (song_job_ >= 0) {
    jobs_.song_analyze_leave(song_job_);
    song_job_ = -1;
  }
  // A request of 0 becomes 50 and 5000 becomes 600. The clamped value is kept because poll_voice
  // analyses again with it.
  move_length_ms_ = std::clamp(move_length_ms, 50, 600);
  // The kept voice belongs to one song, so another path gets settings without it.
  const std::string settings = analysis_settings(move_length_ms_, path == kept_song_ ? kept_voice_ : std::string());
  std::vector<char> buffer(kTextCapacity, 0);
  const int32_t n = jobs_.song_cache_path(path.c_str(), settings.c_str(), buffer.data(), kTextCapacity);
  if (n <= 0 || buffer[0] == '\0') {
    const std::string error = jobs_.song_error();
    send_audio_state({{"status", "error"}, {"error", error.empty() ? "Could not prepare audio cache" : error}});
    return;
  }
  const std::string analysis(buffer.data());
  song_job_ = jobs_.song_analyze_start(path.c_str(), settings.c_str(), analysis.c_str());
  if (song_job_ < 0) {
    song_job_ = -1;
    const std::string error = jobs_.song_error();
    send_audio_state({{"status", "error"}, {"error", error.empty() ? "Audio analysis failed" : error}});
    return;
  }
  ensure_audio_timer();
}

void DesignerCore::start_separate_voice(const std::string& path) {
  if (path.empty()) return;
  if (!song_accepted(path)) {
    send_audio_state({{"voiceStatus", "error"}, {"error", kSongRefused}});
    return;
  }
  // Unlike a replaced analysis, a replaced separation is stopped as well as left.
  if (voice_job_ >= 0) {
    jobs_.voice_stop(voice_job_);
    jobs_.voice_leave(voice_job_);
    voice_job_ = -1;
  }
  const int32_t id = jobs_.voice_start(path.c_str());
  if (id < 0) {
    const std::string error = jobs_.voice_error();
    send_audio_state({{"voiceStatus", "error"}, {"error", error.empty() ? "Voice separation unavailable" : error}});
    return;
  }
  voice_job_ = id;
  // poll_voice needs the song once the run ends, to pair it with the kept voice and analyse it
  // again.
  voice_song_ = path;
  send_audio_state({{"voiceStatus", "running"}});
  ensure_audio_timer();
}

void DesignerCore::poll_audio_jobs() {
  if (closed_) return;
  if (song_job_ >= 0) poll_song();
  if (voice_job_ >= 0) poll_voice();
  // Checked after both polls, because a finished voice run starts a new analysis and the timer
  // must then go on.
  if (song_job_ < 0 && voice_job_ < 0 && timer_on_) {
    timer_on_ = false;
    if (platform_.modal) platform_.modal->stop_timer();
  }
}

void DesignerCore::poll_song() {
  float progress = 0;
  std::vector<char> text(kTextCapacity, 0);
  const int32_t state = jobs_.song_analyze_state(song_job_, &progress, text.data(), kTextCapacity);
  if (state == 0) {
    send_audio_state({{"status", "analyzing"}, {"progress", std::clamp(finite_or(progress, 0), 0.0, 1.0)}});
    return;
  }
  // State 0 is still running, 1 is done and anything else is a failure, whose text is read before
  // the job is left.
  const std::string error = state == 1 ? std::string() : jobs_.song_error();
  jobs_.song_analyze_leave(song_job_);
  song_job_ = -1;
  if (state != 1) {
    send_audio_state({{"status", "error"}, {"error", error.empty() ? "Audio analysis failed" : error}});
    return;
  }
  const std::string path(text.data());
  const double duration = finite_or(jobs_.song_duration(path.c_str()), 0);
  const double share = finite_or(jobs_.song_voice_share(path.c_str()), 0);
  int32_t kicks = 0, snares = 0;
  // A nonzero return voids both counts, so a half-filled pair never reaches the page.
  if (jobs_.song_counts(path.c_str(), &kicks, &snares) != 0) kicks = snares = 0;
  // Room for five lanes of 96 values, zeroed so that values the call does not write read as
  // silence.
  std::vector<float> lanes(5 * kLaneColumns, 0.0f);
  jobs_.song_lanes(path.c_str(), kLaneColumns, lanes.data(), 0, duration);
  json rows = json::array();
  // The first four lanes are sent. Lane 3 starts at index 288, and the fifth, from 384 on, is left
  // out.
  for (int r = 0; r < 4; ++r) {
    json row = json::array();
    for (int c = 0; c < kLaneColumns; ++c) row.push_back(finite_or(lanes[r * kLaneColumns + c], 0));
    rows.push_back(std::move(row));
  }
  send_audio_state({{"status", "ready"},
                    {"progress", 1},
                    {"analysisPath", path},
                    {"duration", duration},
                    {"kicks", kicks},
                    {"snares", snares},
                    {"voiceShare", share},
                    {"lanes", std::move(rows)}});
}

void DesignerCore::poll_voice() {
  double first = 0, second = 0;
  std::vector<char> text(kTextCapacity, 0);
  const int32_t state = jobs_.voice_state(voice_job_, &first, &second, text.data(), kTextCapacity);
  // States 0 to 3 are still under way and send nothing; 4 is done, and any other value, negative
  // ones included, is a failure.
  if (state >= 0 && state <= 3) return;
  const std::string error = state == 4 ? std::string() : jobs_.voice_error();
  jobs_.voice_leave(voice_job_);
  voice_job_ = -1;
  if (state != 4) {
    send_audio_state({{"voiceStatus", "error"}, {"error", error.empty() ? "Voice separation unavailable" : error}});
    return;
  }
  // The share comes from the kept voice record, which the re-analysis also
  // takes so that the separated stems reach the page.
  const std::string record(text.data());
  // Minus one marks a share that was not filled in; the range check below turns it into 0.5.
  double share = -1;
  std::vector<char> kept(kTextCapacity, 0);
  int32_t n = jobs_.voice_kept(record.c_str(), kept.data(), kTextCapacity, &share);
  // A result of at least the capacity means the record did not fit. A length of 1500 is read again
  // into 1501 bytes, one for the terminator.
  if (n >= kTextCapacity) {
    kept.assign(static_cast<size_t>(n) + 1, 0);
    n = jobs_.voice_kept(record.c_str(), kept.data(), n + 1, &share);
  }
  // Song and voice change together, and only for a record that fitted; otherwise the earlier pair
  // stands.
  if (n > 0 && static_cast<size_t>(n) < kept.size()) {
    kept_song_ = voice_song_;
    kept_voice_.assign(kept.data(), static_cast<size_t>(n));
  }
  const double voice_share = std::isfinite(share) && share >= 0 && share <= 1 ? share : 0.5;
  send_audio_state({{"voiceStatus", "ready"}, {"voiceShare", voice_share}});
  // Goes through the same checks as a request from the page and replaces an analysis still
  // running. With the pair just stored, the settings now carry the voice.
  if (!voice_song_.empty()) start_analyze_audio(voice_song_, move_length_ms_);
}

}  // namespace qvdesigner
