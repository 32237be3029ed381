// Song analysis: the body every analysis runs (decode, prepare with a
// one-song memo, finish at the release setting, merge the kept voice, write
// atomically into the song cache, prune), the background jobs that run it
// one thread each, and the per-thread failure text of the song calls.
//
// The job registry and the memo are process-wide, each behind its own
// mutex, created on first use and never destroyed (job threads may outlive
// everything else). Listeners are called on the job thread with no lock
// held.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace qv::jobs {

enum class Outcome { done, cancelled, failed };

struct AnalyseResult {
  Outcome outcome = Outcome::done;
  std::string text;  // the failure
};

// Progress values 0.05, 0.25 (only when the song was decoded), 0.9, 1.0.
using ProgressFn = std::function<void(float)>;

// The analysis body. `cancel` may be null; when set it ends the analysis at
// the next cancel point with Outcome::cancelled.
AnalyseResult analyse_to_inner(const std::string& song, const nlohmann::json& settings, const std::string& analysis,
                               const ProgressFn& progress, const std::atomic<bool>* cancel);

// The job key's settings part: the normalised settings text, then "|" and
// the kept voice text when there is one.
std::string settings_key(const nlohmann::json& settings);

// Per-thread failure texts of the song and voice calls.
void song_fail(const std::string& text);
const char* song_error_text();
void voice_fail(const std::string& text);
const char* voice_error_text();

// Tests only: the memo emptied; the last job id given out.
void forget_memo_for_tests();
void set_last_song_id_for_tests(int32_t id);
// Tests only: how many times songs were decoded since the process started.
uint64_t songs_decoded_for_tests();

}  // namespace qv::jobs
