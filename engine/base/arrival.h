// Samples that one thread writes in order while others read them: a reader
// waits until the first `count` samples are in before it reads them. The
// writer never touches a sample again once it has counted it in, so what a
// reader was let in to read stays as it was. Any thread; no allocation.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qv {

class Arrival {
 public:
  // Waits until the first `count` samples are in. False when they never will
  // be (the writer gave up): the reader then skips its work.
  bool wait(std::size_t count) const {
    for (;;) {
      if (ready_.load() >= count) return true;
      if (given_up_.load()) return false;
      const std::uint32_t seen = signal_.load();
      // The writer wakes the readers only once the lowest count one of
      // them waits for is in.
      std::size_t lowest = wake_at_.load();
      while (count < lowest && !wake_at_.compare_exchange_weak(lowest, count)) {
      }
      if (ready_.load() >= count || given_up_.load()) continue;
      signal_.wait(seen);
    }
  }

  // Writer: the first `count` samples are in (never fewer than before). It
  // never waits for the readers.
  void advance(std::size_t count) {
    ready_.store(count);
    if (count < wake_at_.load()) return;
    wake_at_.store(nobody);
    wake();
  }

  // Writer: no more samples will come; waits for more than are in fail.
  void give_up() {
    given_up_.store(true);
    wake();
  }

  bool given_up() const { return given_up_.load(); }

 private:
  void wake() {
    signal_.fetch_add(1);
    signal_.notify_all();
  }

  static constexpr std::size_t nobody = ~std::size_t{0};
  std::atomic<std::size_t> ready_{0};
  std::atomic<bool> given_up_{false};
  mutable std::atomic<std::size_t> wake_at_{nobody};  // lowest count a reader waits for
  mutable std::atomic<std::uint32_t> signal_{0};      // changes whenever readers are woken
};

}  // namespace qv
