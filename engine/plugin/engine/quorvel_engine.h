/* The exported engine interface of libquorvel_plugin.
 *
 * A host creates an engine, chooses a slot, hands it the slot JSON of the
 * frame and renders. Every status function returns 0 on success and -1 on
 * failure; qv_engine_last_error then gives the failure text, owned by the
 * engine and valid until its next failure or until it is freed. One engine
 * is used by one thread at a time; different engines may run on different
 * threads at once. Texts are NUL-terminated UTF-8. */
#ifndef QUORVEL_ENGINE_H
#define QUORVEL_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QvEngine QvEngine;

/* Fetches clip frame `frame` (counted from the clip start) into
 * `destination`: `height` rows of `row_bytes` (= width * 16) bytes of float
 * RGBA. Returns 0 when it delivered the frame. */
typedef int32_t (*qv_clip_fetch)(void* user, int64_t frame, float* destination, size_t row_bytes, uint32_t width,
                                 uint32_t height);

QvEngine* qv_engine_new(void);
void qv_engine_free(QvEngine* engine);
/* Lets the process-wide GPU go once no engine uses it, ending its threads;
 * the next qv_engine_new makes a new one. For a host unloading the plug-in. */
void qv_gpu_release(void);
const char* qv_engine_last_error(const QvEngine* engine);
/* The note of the last successful render: "" when it drew everything it was
 * asked for; otherwise one line naming the assets it drew fallbacks for
 * (a user font or image this build cannot supply), given only by the first
 * render of this engine that meets each asset, so a host that logs every
 * non-empty note logs each asset once. Owned by the engine, valid until its
 * next render call or until it is freed; "" for a null engine. */
const char* qv_engine_last_warning(const QvEngine* engine);
/* How many steps the last successful render left out because their
 * programs were still being built: 0 when it drew every enabled step. Only
 * an 8-bit preview leaves steps out (the other renders wait for the
 * programs); its note in qv_engine_last_warning names them. 0 for a null
 * engine. */
int32_t qv_engine_left_out(const QvEngine* engine);
/* Waits up to timeout_ms for every program the engine's GPU is building:
 * 0 once none is (a preview of the same stack then leaves nothing out,
 * unless it asks for programs not asked for before), 1 when some are still
 * building at the limit, -1 for a null engine. */
int32_t qv_engine_wait_ready(QvEngine* engine, uint32_t timeout_ms);
int32_t qv_engine_slot(QvEngine* engine, const char* name);
int32_t qv_engine_set(QvEngine* engine, const char* json);

/* transfer: 0 display, 1 linear, 2 HDR scene-referred. flip: 1 bottom row
 * first, anything else top row first. channel_order: 0 RGBA, 1 BGRA, 2 ARGB. */
int32_t qv_engine_render_rgba32f(QvEngine* engine, const float* input, size_t row_bytes_in, float* output,
                                 size_t row_bytes_out, uint32_t width, uint32_t height, int32_t transfer, int32_t flip,
                                 double seconds);
int32_t qv_engine_render_rgba32f_fmt(QvEngine* engine, const float* input, size_t row_bytes_in, float* output,
                                     size_t row_bytes_out, uint32_t width, uint32_t height, int32_t transfer,
                                     int32_t flip, uint32_t channel_order, double seconds);
int32_t qv_engine_render_clip_rgba32f(QvEngine* engine, const float* input, size_t row_bytes_in, float* output,
                                      size_t row_bytes_out, uint32_t width, uint32_t height, int32_t transfer,
                                      int32_t flip, qv_clip_fetch fetch, void* user, double seconds, double fps);

/* queue, source and destination are the host's Metal objects. */
int32_t qv_engine_render_metal(QvEngine* engine, void* queue, void* source, size_t source_offset,
                               size_t source_row_bytes, void* destination, size_t destination_offset,
                               size_t destination_row_bytes, uint32_t width, uint32_t height, uint32_t transfer,
                               int32_t flip, double seconds);
int32_t qv_engine_render_metal_fmt(QvEngine* engine, void* queue, void* source, size_t source_offset,
                                   size_t source_row_bytes, void* destination, size_t destination_offset,
                                   size_t destination_row_bytes, uint32_t width, uint32_t height, uint32_t transfer,
                                   int32_t flip, uint32_t channel_order, int32_t half, double seconds);

/* 8-bit RGBA preview, rows top first, display-referred. */
int32_t qv_engine_render_rgba8(QvEngine* engine, const uint8_t* input, uint8_t* output, uint32_t width,
                               uint32_t height, double seconds);

void qv_engine_walked(const QvEngine* engine, uint64_t* steps, uint64_t* fetched, int32_t* restarted);

#ifdef __cplusplus
}
#endif

#endif
