// The on-disk pipeline cache: one file per adapter under the user's Caches
// folder, holding the blobs the GPU library stored through its cache hooks.
//
// Dawn has no pipeline-cache object; it calls a load and a store function
// with opaque keys. `PipelineCacheBlobs` is that object: a key/value map under
// a mutex, filled from the file when a context is created and written back on
// save. The file holds our own framing of the map (see `serialize`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qv {

// What identifies an adapter for its cache file.
struct AdapterIdentity {
  std::string name;
  uint32_t vendor_id = 0;
  uint32_t device_id = 0;
  std::string driver;
  std::string driver_info;
  std::string backend;  // as the GPU library spells it, e.g. "Metal", "Vulkan"
};

// FNV-1a 64 over the lower-cased back end and the adapter fields, each
// followed by 0xFF.
uint64_t adapter_hash(const AdapterIdentity& adapter);

// <base>/Library/Caches/Quorvel/pipeline-cache/quorvel-<backend>-<hash>.bin,
// where <base> is $HOME or the temporary folder.
std::filesystem::path pipeline_cache_file(const AdapterIdentity& adapter);

// Files larger than this are treated as no data.
inline constexpr uint64_t pipeline_cache_max_bytes = 256ull << 20;

class PipelineCacheBlobs {
 public:
  // Fills the map from file bytes. Bad framing gives an empty map.
  void load(std::string_view file_bytes);
  // The map in our framing; empty when the map is empty.
  std::string serialize() const;

  size_t size() const;
  bool empty() const { return size() == 0; }

  // Dawn's hooks. `load_value` copies the stored value when `capacity` is at
  // least its size and returns the size (0 when the key is unknown).
  size_t load_value(std::string_view key, void* value, size_t capacity) const;
  void store_value(std::string_view key, std::string_view value);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> blobs_;
};

// Writes the blobs to `path` (creating its folder) unless there are none.
// Every failure is silent: the previous file stays.
void save_pipeline_cache(const PipelineCacheBlobs& blobs, const std::filesystem::path& path);

// Reads the cache file; a missing, unreadable or oversize file gives nothing.
std::optional<std::string> read_pipeline_cache(const std::filesystem::path& path);

}  // namespace qv
