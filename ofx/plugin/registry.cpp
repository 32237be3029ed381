/*
 * Each map entry pairs an instance pointer with a count of the bodies running on it. with_instance
 * raises that count under the lock, runs the body unlocked, then lowers it; the last one out wakes
 * remove. A body must therefore not call remove on its own number, since it would wait for itself.
 */
#include "plugin/registry.h"

#include <atomic>

namespace qvofx {

uint64_t next_instance_id() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}

void Registry::add(uint64_t id, Quorvel* instance) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[id] = Entry{instance, 0, false};
}

void Registry::remove(uint64_t id) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  it->second.dying = true;
  for (;;) {
    // Waiting releases the mutex, so the map may have changed; the entry is looked up afresh on
    // each wake.
    it = entries_.find(id);
    if (it == entries_.end() || it->second.users == 0) break;
    cv_.wait(lock);
  }
  if (it != entries_.end()) entries_.erase(it);
}

bool Registry::with_instance(uint64_t id, const std::function<void(Quorvel&)>& body) {
  Quorvel* instance = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end() || it->second.dying) return false;
    it->second.users += 1;
    instance = it->second.instance;
  }
  // A destructor lowers the count, so a body that throws still lets a waiting remove finish.
  struct Leave {
    Registry* r;
    uint64_t id;
    ~Leave() {
      std::lock_guard<std::mutex> lock(r->mutex_);
      auto it = r->entries_.find(id);
      if (it == r->entries_.end()) return;
      it->second.users -= 1;
      if (it->second.users == 0 && it->second.dying) r->cv_.notify_all();
    }
  } leave{this, id};
  body(*instance);
  return true;
}

size_t Registry::size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace qvofx
