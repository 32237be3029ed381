// Probes of the host process: which media files it has open for writing (a
// Deliver job writes one), and a short text for the render log line.
//
// Linux form: the open files are read from /proc/self/fd with their flags
// from /proc/self/fdinfo. There is no power-assertion reader here, so the
// power part always says "not read". Any thread may call; the render probe
// keeps its last text for half a second behind its own mutex.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
// 1 when a counted picture or movie file is open for writing, 0 when none,
// -1 when the open files cannot be listed; the summary goes into the buffer
// (capacity 2 or more), cut to capacity - 1 bytes and NUL-terminated.
int32_t QvWritingPicture(char* buffer, int32_t capacity);
// The probe text, "power: <...>; writing media: <summary>", cut and
// terminated as above; returns the bytes written (0 for a missing buffer or
// a capacity below 2).
int32_t QvRenderProbe(char* buffer, int32_t capacity);
}

namespace qvofx {

// The writing summary: keys "." + extension (or "cache ." + extension for
// files under /CacheClip, /OptimizedMedia or /ProxyMedia) in byte order, ", "
// between them, " xN" after a key seen N >= 2 times; "none" without a key;
// "not read" when the list cannot be read. `count` gets the counted files.
std::string media_writing(int* count);

}  // namespace qvofx
