// The song and voice job calls the Designer makes, behind one interface so
// that tests can script job states. `exported_jobs` forwards to the engine
// library's exported functions (quorvel_jobs.h); the Designer never passes a
// listener and learns everything by polling.
#pragma once

#include <cstdint>
#include <string>

namespace qvdesigner {

class JobCalls {
 public:
  virtual ~JobCalls() = default;
  virtual int32_t song_cache_path(const char* song, const char* settings, char* buffer, int32_t capacity) = 0;
  virtual int32_t song_analyze_start(const char* song, const char* settings, const char* analysis) = 0;
  virtual int32_t song_analyze_state(int32_t id, float* progress, char* text, int32_t capacity) = 0;
  virtual void song_analyze_leave(int32_t id) = 0;
  virtual std::string song_error() = 0;
  virtual double song_duration(const char* analysis) = 0;
  virtual double song_voice_share(const char* analysis) = 0;
  virtual int32_t song_counts(const char* analysis, int32_t* kicks, int32_t* snares) = 0;
  virtual int32_t song_lanes(const char* analysis, int32_t columns, float* lanes, double start, double end) = 0;
  virtual int32_t voice_start(const char* song) = 0;
  virtual int32_t voice_state(int32_t id, double* first, double* second, char* text, int32_t capacity) = 0;
  virtual void voice_stop(int32_t id) = 0;
  virtual void voice_leave(int32_t id) = 0;
  virtual std::string voice_error() = 0;
  // The kept voice text of the voice record at `path` (its length, copied
  // only when it fits), and its voice share.
  virtual int32_t voice_kept(const char* path, char* buffer, int32_t capacity, double* share) = 0;
};

JobCalls& exported_jobs();

}  // namespace qvdesigner
