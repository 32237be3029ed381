// Live instances by number, for callbacks from the engine library's job
// threads (they carry the number, never an address).
//
// Instance numbers come from one process-wide counter shared by every plug-in
// build, so two builds never hand out the same number and a callback meant
// for one build's instance can never reach another's. Each build keeps its
// own registry. `with_instance` runs its body outside the lock; `remove`
// marks the entry dying, waits until no body runs on it and drops it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace qvofx {

class Quorvel;

// The next instance number of the process: 1, 2, ... never reused.
uint64_t next_instance_id();

class Registry {
 public:
  void add(uint64_t id, Quorvel* instance);
  // Blocks while callbacks run on the instance.
  void remove(uint64_t id);
  // Runs `body` with the live instance of `id`; nothing when there is none
  // or it is being destroyed. Returns whether the body ran.
  bool with_instance(uint64_t id, const std::function<void(Quorvel&)>& body);
  size_t size();

 private:
  struct Entry {
    Quorvel* instance = nullptr;
    int32_t users = 0;
    bool dying = false;
  };
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<uint64_t, Entry> entries_;
};

}  // namespace qvofx
