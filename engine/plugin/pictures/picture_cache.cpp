/*
 * Keeps finished pictures in a map by key, beside a queue of the same keys in insertion order and
 * a running byte total. One mutex guards the three together, so lookups, inserts and both counters
 * see them in step.
 */
#include "plugin/pictures/picture_cache.h"

namespace qv::pictures {

Picture PictureCache::find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = pictures_.find(key);
  return it == pictures_.end() ? nullptr : it->second;
}

Picture PictureCache::insert(const std::string& key, Picture picture) {
  std::lock_guard lock(mutex_);
  if (auto it = pictures_.find(key); it != pictures_.end()) return it->second;
  const uint64_t n = picture ? picture->size() : 0;
  if (n > kMaxBytes) return picture;
  // Either bound can force evictions, several in a row if needed. The size test above keeps n at
  // or below kMaxBytes, so emptying the cache makes room for it.
  while ((pictures_.size() >= kMaxEntries || total_bytes_ + n > kMaxBytes) && !order_.empty()) {
    auto it = pictures_.find(order_.front());
    order_.pop_front();
    if (it == pictures_.end()) continue;
    const uint64_t len = it->second ? it->second->size() : 0;
    total_bytes_ = len > total_bytes_ ? 0 : total_bytes_ - len;
    pictures_.erase(it);
  }
  total_bytes_ += n;
  order_.push_back(key);
  pictures_.emplace(key, picture);
  return picture;
}

size_t PictureCache::size() const {
  std::lock_guard lock(mutex_);
  return pictures_.size();
}

uint64_t PictureCache::total_bytes() const {
  std::lock_guard lock(mutex_);
  return total_bytes_;
}

PictureCache& picture_cache() {
  static PictureCache cache;
  return cache;
}

}  // namespace qv::pictures
