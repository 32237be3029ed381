// PictureCache: the process-wide store of CPU-drawn pictures (host pictures
// and glyph atlases) by request key. First in, first out: a hit does not
// move a key. At most 64 entries and 48 MiB in all; a larger picture is
// handed back uncached.
//
// Every member call takes the cache's own mutex for the lookup or the insert
// only; drawing happens outside it. Pictures are immutable and shared.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qv::pictures {

using Picture = std::shared_ptr<const std::string>;

class PictureCache {
 public:
  static constexpr size_t kMaxEntries = 64;
  static constexpr uint64_t kMaxBytes = 50'331'648;  // 48 MiB

  // The kept picture for `key`, or null.
  Picture find(const std::string& key) const;

  // Keeps `picture` under `key` and returns what the cache holds for it: the
  // earlier picture when another thread inserted the key first, `picture`
  // itself otherwise (also when it is too large to keep).
  Picture insert(const std::string& key, Picture picture);

  size_t size() const;
  uint64_t total_bytes() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> order_;  // oldest at the front
  std::map<std::string, Picture> pictures_;
  uint64_t total_bytes_ = 0;
};

// The one cache of the process, made empty on first call.
PictureCache& picture_cache();

}  // namespace qv::pictures
