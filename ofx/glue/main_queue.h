// The plug-in's main queue: work that must run on the host's main thread.
//
// There is no system dispatch queue here, so the queue is ours: `QvOnMain`
// may be called from any thread and only queues; the main thread runs what is
// queued in order whenever it pumps (`QvPumpMain`). The plug-in pumps at the
// start of every host action that arrives on the main thread, and a host may
// pump between actions. The main thread is the one that loaded the plug-in
// (`adopt_main_thread`), or else the first that pumps.
#pragma once

#include <cstdint>

extern "C" {
// Queues `function(context)`; a null function does nothing. Never waits.
void QvOnMain(void (*function)(void*), void* context);
// Runs every queued call on the calling thread, if it is the main thread;
// returns how many ran (0 from another thread).
int32_t QvPumpMain(void);
}

namespace qvofx {

void adopt_main_thread();
bool on_main_thread();

}  // namespace qvofx
