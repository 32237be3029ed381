// Pool of interchangeable frame intermediates (render targets) keyed by size
// and format code.
//
// A caller acquires a value for a key and holds the returned slot index; it
// reads the value through `at` while the index is live and gives the index
// back with `release`. Released values wait on their key's free stack and are
// handed out again, the most recently released first. `end_frame` destroys the
// idle values whose key nobody acquired since `begin_frame`.
//
// Calling order per frame: `begin_frame`, any number of acquire/release pairs,
// `end_frame` once the frame's passes are recorded. `reset` (between frames)
// destroys everything, e.g. after the GPU device was rebuilt.
//
// One pool belongs to one engine and is used by one thread; it has no lock.
// The pool owns every value in it; an index is not used after `release`.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/result.h"
#include "render/gpu/gpu.h"

namespace qv::pool {

// The identity of an interchangeable value. `format` is the caller's code
// (the engine passes 1, its rgba16float working format); the pool only
// compares it.
struct Key {
  Size size;
  uint32_t format = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

struct KeyHash {
  size_t operator()(const Key& k) const noexcept {
    uint64_t a = (uint64_t{k.size.width} << 32) | k.size.height;
    return std::hash<uint64_t>{}(a) ^ (std::hash<uint32_t>{}(k.format) * 0x9e3779b97f4a7c15ull);
  }
};

template <class T>
struct Slot {
  T value;
  Key key;
};

template <class T>
class Pool {
 public:
  Pool() = default;

  void begin_frame() { used_.clear(); }

  // The index of a value for `key`; `create(key)` is called only when no idle
  // value of that key is left.
  template <class F>
    requires std::invocable<F&, const Key&>
  size_t acquire(const Key& key, F&& create) {
    used_.insert(key);
    size_t index;
    auto f = free_.find(key);
    if (f != free_.end() && !f->second.empty()) {
      index = f->second.back();
      f->second.pop_back();
    } else {
      index = first_empty();
      if (index == slots_.size()) slots_.emplace_back();
      slots_[index].emplace(Slot<T>{create(key), key});
    }
    live_.insert(index);
    return index;
  }

  // The value at a handed-out index; an internal error "a pooled target" when
  // the index holds nothing.
  Result<T*> at(size_t index) {
    if (index >= slots_.size() || !slots_[index]) return make_error(ErrorKind::internal, "a pooled target");
    return &slots_[index]->value;
  }
  Result<const T*> at(size_t index) const {
    if (index >= slots_.size() || !slots_[index]) return make_error(ErrorKind::internal, "a pooled target");
    return &slots_[index]->value;
  }

  // Returns a live index to its key's free stack. An index that is not live
  // (released twice, never handed out) changes nothing.
  Result<void> release(size_t index) {
    if (live_.erase(index) == 0) return {};
    if (index >= slots_.size() || !slots_[index]) return make_error(ErrorKind::internal, "a live target has a slot");
    free_[slots_[index]->key].push_back(index);
    return {};
  }

  // Destroys idle values whose key was not acquired this frame. Live values
  // and the free stacks of keys used this frame stay.
  void end_frame() {
    for (auto it = free_.begin(); it != free_.end();) {
      if (used_.contains(it->first)) {
        ++it;
        continue;
      }
      for (size_t index : it->second) slots_[index].reset();
      it = free_.erase(it);
    }
  }

  // Destroys every value and forgets all indices; `used` stays until the next
  // `begin_frame`.
  void reset() {
    slots_.clear();
    free_.clear();
    live_.clear();
  }

  size_t slot_count() const { return slots_.size(); }
  size_t live_count() const { return live_.size(); }
  bool holds(size_t index) const { return index < slots_.size() && slots_[index].has_value(); }

 private:
  size_t first_empty() const {
    for (size_t i = 0; i < slots_.size(); ++i)
      if (!slots_[i]) return i;
    return slots_.size();
  }

  std::vector<std::optional<Slot<T>>> slots_;
  std::unordered_map<Key, std::vector<size_t>, KeyHash> free_;
  std::unordered_set<size_t> live_;
  std::unordered_set<Key, KeyHash> used_;
};

// The engine's creation function: an rgba16float render target of the key's
// size labelled "plugin.pool" (a zero side becomes 1); the format code is not
// looked at.
Target make_pooled_target(Gpu& gpu, const Key& key);

}  // namespace qv::pool
