/*
 * Keeps a process-wide list of function and context pairs behind one mutex, and the identity of
 * the main thread behind another. The first thread to reach adopt_main_thread stays the owner, so
 * QvPumpMain can call it every time and then test whether it is running on that thread.
 */
#include "glue/main_queue.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace qvofx {
namespace {

struct MainQueue {
  std::mutex mutex;
  std::deque<std::pair<void (*)(void*), void*>> calls;
  std::mutex owner_mutex;
  std::thread::id owner;
  bool owned = false;
};

MainQueue& queue() {
  static MainQueue q;
  return q;
}

}  // namespace

void adopt_main_thread() {
  MainQueue& q = queue();
  std::lock_guard<std::mutex> lock(q.owner_mutex);
  if (!q.owned) {
    q.owner = std::this_thread::get_id();
    q.owned = true;
  }
}

bool on_main_thread() {
  MainQueue& q = queue();
  std::lock_guard<std::mutex> lock(q.owner_mutex);
  return q.owned && q.owner == std::this_thread::get_id();
}

}  // namespace qvofx

extern "C" void QvOnMain(void (*function)(void*), void* context) {
  if (!function) return;
  try {
    auto& q = qvofx::queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    // If the list cannot grow, the exception stops here instead of crossing into a C caller, and
    // the call is dropped.
    q.calls.emplace_back(function, context);
  } catch (...) {
  }
}

extern "C" int32_t QvPumpMain(void) {
  qvofx::adopt_main_thread();
  if (!qvofx::on_main_thread()) return 0;
  auto& q = qvofx::queue();
  int32_t ran = 0;
  for (;;) {
    std::pair<void (*)(void*), void*> call;
    {
      // The lock covers only the removal of one call. A running function may therefore queue more
      // without deadlock, and this same loop runs those too.
      std::lock_guard<std::mutex> lock(q.mutex);
      if (q.calls.empty()) break;
      call = q.calls.front();
      q.calls.pop_front();
    }
    call.first(call.second);
    ++ran;
  }
  return ran;
}
