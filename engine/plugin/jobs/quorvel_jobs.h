/* The exported song and voice jobs of libquorvel_plugin.
 *
 * Songs are analysed into the song cache, either on the calling thread
 * (qv_song_analyze) or by background jobs that listeners follow by callback
 * and by polling until they leave. Voice runs start the voice helper for a
 * whole song and follow its output. Jobs and runs are named by ids of 1 or
 * more; -1 is a failure. Callbacks run on the job's own thread (or, for a
 * voice run done at once or stopped, on the calling thread) with no lock
 * held, so they may call these functions again.
 *
 * Failing calls keep their text per calling thread: qv_song_error for the
 * song calls, qv_voice_error for the voice calls. Texts are NUL-terminated
 * UTF-8. Song job states: 0 running, 1 done (text: the analysis path),
 * 2 failed (text: the failure), 3 cancelled. Voice run states: 0 starting,
 * 1 downloading the model, 2 ready, 3 separating, 4 done (text: the voice
 * record path), 5 failed, 6 stopped. */
#ifndef QUORVEL_JOBS_H
#define QUORVEL_JOBS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*qv_job_callback)(void* user);

/* Analyses `song` with the settings text (null: defaults) into `analysis`.
 * `progress`, when not null, receives each progress value. 0 or -1. */
int32_t qv_song_analyze(const char* song, const char* settings, const char* analysis, float* progress);
/* Joins a running job with the same song, analysis path and settings, or
 * starts one; (callback, user) becomes a listener. The job id or -1. */
int32_t qv_song_analyze_start(const char* song, const char* settings, const char* analysis, qv_job_callback callback,
                              void* user);
/* The job's state, its progress and its text (cut to capacity - 1 bytes);
 * -1 for an unknown id or a negative capacity. */
int32_t qv_song_analyze_state(int32_t id, float* progress, char* text, int32_t capacity);
/* Removes the listener `user`; the last one to leave cancels and forgets the job. */
void qv_song_analyze_leave(int32_t id, void* user);
const char* qv_song_error(void);

/* The cache file path of a song and settings, copied whole with its NUL;
 * its length in bytes, or -1 (never a cut path). */
int32_t qv_song_cache_path(const char* song, const char* settings, char* buffer, int32_t capacity);
int32_t qv_song_counts(const char* analysis, int32_t* kicks, int32_t* snares);
double qv_song_duration(const char* analysis);
/* The separated voice's share; -2 without a separated voice; -1 on failure. */
double qv_song_voice_share(const char* analysis);
/* Five rows of `columns` cells (kick, snare, voice, bass, full mix) over
 * [start, end) and up to `hit_limit` hits (time, strength, kind 0 kick,
 * 1 snare). The number of hits written, or -1. */
int32_t qv_song_lanes(const char* analysis, int32_t columns, float* lanes, int32_t hit_limit, float* hits,
                      double start, double end, double sensitivity);

int32_t qv_voice_start(const char* song, qv_job_callback callback, void* user);
/* The run's state; `first` and `second` get its numbers (bytes of the model
 * download, or chunk and chunk count); -1 for an unknown id or a negative capacity. */
int32_t qv_voice_state(int32_t id, double* first, double* second, char* text, int32_t capacity);
void qv_voice_stop(int32_t id);
void qv_voice_leave(int32_t id, void* user);
const char* qv_voice_error(void);
/* 1 when the separation model is on disk at its full size, else 0. */
int32_t qv_voice_model_here(void);
/* The compact text of the voice record at `path`, copied only when it fits
 * whole with its NUL; its length in bytes, or -1. `share` gets the voice share. */
int32_t qv_voice_kept(const char* path, char* buffer, int32_t capacity, double* share);

#ifdef __cplusplus
}
#endif

#endif
