// Splitting independent work over threads: `parallel_for` runs a body for
// every index on up to `workers` threads, the calling thread among them,
// and returns when all are done. Each index runs exactly once, on some
// thread; a body that writes only its own outputs therefore gives the same
// result for any worker count. Workers take the caller's floating-point
// environment. When a thread cannot be started its share runs on the
// others; the first exception a body throws is rethrown on the caller after
// every started thread has ended.
#pragma once

#include <fenv.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

// The machine's hardware threads, at least 1.
inline unsigned default_workers() { return std::max(1u, std::thread::hardware_concurrency()); }

template <class F>
void parallel_for(std::size_t count, unsigned workers, F&& body) {
  const std::size_t threads = std::min<std::size_t>(std::max(workers, 1u), count);
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }
  fenv_t env;
  fegetenv(&env);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  auto run = [&] {
    try {
      for (std::size_t i; !stop.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;) body(i);
    } catch (...) {
      std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      stop = true;
    }
  };
  std::vector<std::thread> started;
  started.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      started.emplace_back([&] {
        fesetenv(&env);
        run();
      });
    } catch (...) {
      break;  // the threads that did start, and this one, share the work
    }
  }
  run();
  for (std::thread& t : started) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace qv
