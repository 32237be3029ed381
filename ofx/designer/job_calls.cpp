/*
 * Forwards each call of the `JobCalls` interface to the matching engine function, adding no state,
 * checks or locking of its own. Status codes and filled buffers pass through unchanged, while
 * error texts are copied into strings. Callers reach the one forwarding object through
 * `exported_jobs`.
 */
#include "designer/job_calls.h"

#include "plugin/jobs/quorvel_jobs.h"

namespace qvdesigner {
namespace {

// Constructing a std::string from a null pointer is undefined, so a null text becomes an empty
// string here. The copy also frees callers from caring how long the engine keeps its own text.
std::string text_of(const char* t) { return t ? t : ""; }

class ExportedJobs final : public JobCalls {
 public:
  int32_t song_cache_path(const char* song, const char* settings, char* buffer, int32_t capacity) override {
    return qv_song_cache_path(song, settings, buffer, capacity);
  }
  int32_t song_analyze_start(const char* song, const char* settings, const char* analysis) override {
    return qv_song_analyze_start(song, settings, analysis, nullptr, nullptr);
  }
  int32_t song_analyze_state(int32_t id, float* progress, char* text, int32_t capacity) override {
    return qv_song_analyze_state(id, progress, text, capacity);
  }
  void song_analyze_leave(int32_t id) override { qv_song_analyze_leave(id, nullptr); }
  std::string song_error() override { return text_of(qv_song_error()); }
  double song_duration(const char* analysis) override { return qv_song_duration(analysis); }
  double song_voice_share(const char* analysis) override { return qv_song_voice_share(analysis); }
  int32_t song_counts(const char* analysis, int32_t* kicks, int32_t* snares) override {
    return qv_song_counts(analysis, kicks, snares);
  }
  int32_t song_lanes(const char* analysis, int32_t columns, float* lanes, double start, double end) override {
    // The 0, null and 1.0 arguments are fixed here, so code behind the interface cannot vary them.
    return qv_song_lanes(analysis, columns, lanes, 0, nullptr, start, end, 1.0);
  }
  int32_t voice_start(const char* song) override { return qv_voice_start(song, nullptr, nullptr); }
  int32_t voice_state(int32_t id, double* first, double* second, char* text, int32_t capacity) override {
    return qv_voice_state(id, first, second, text, capacity);
  }
  void voice_stop(int32_t id) override { qv_voice_stop(id); }
  void voice_leave(int32_t id) override { qv_voice_leave(id, nullptr); }
  std::string voice_error() override { return text_of(qv_voice_error()); }
  int32_t voice_kept(const char* path, char* buffer, int32_t capacity, double* share) override {
    return qv_voice_kept(path, buffer, capacity, share);
  }
};

}  // namespace

JobCalls& exported_jobs() {
  // Built on the first call, once even when threads race, and never owned by the caller.
  static ExportedJobs jobs;
  return jobs;
}

}  // namespace qvdesigner
