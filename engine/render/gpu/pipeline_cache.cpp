/*
 * Carries the GPU library's key/value blobs from one run to the next. The adapter's identity is
 * hashed into a file name, the blob map is framed as length-prefixed bytes, and those bytes are
 * written to or read from that file. Saving takes a serialized copy under the map's lock and does
 * its disk work after the lock is released. Reading only returns bytes; the caller hands them to
 * `load`, which checks the framing.
 */
#include "render/gpu/pipeline_cache.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/atomic_file.h"
#include "base/fnv.h"

namespace qv {
namespace {

// File framing: magic, then per entry the key and value sizes as u32
// little-endian followed by their bytes.
constexpr std::string_view magic = "QVPC1\n";

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

bool get_u32(std::string_view& in, uint32_t& v) {
  if (in.size() < 4) return false;
  v = 0;
  // Going through uint8_t keeps a byte such as 0xff from sign-extending over the higher bits.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(in[i])) << (8 * i);
  in.remove_prefix(4);
  return true;
}

}  // namespace

// The 0xff after each field marks its end, so name "gp" with driver "udrv" does not run together
// like "gpu" with "drv". A change to the order, the separators or the lower-casing renames every
// cache file, and existing ones are no longer found.
uint64_t adapter_hash(const AdapterIdentity& a) {
  Fnv1a64 h;
  h.text(lower_ascii(a.backend));
  h.byte(0xff);
  h.u32_le(a.vendor_id);
  h.byte(0xff);
  h.u32_le(a.device_id);
  h.byte(0xff);
  h.text(a.name);
  h.byte(0xff);
  h.text(a.driver);
  h.byte(0xff);
  h.text(a.driver_info);
  h.byte(0xff);
  return h.state;
}

std::filesystem::path pipeline_cache_file(const AdapterIdentity& adapter) {
  const char* home = std::getenv("HOME");
  std::filesystem::path base = home ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
  // Sixteen hex digits and the terminating zero.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(adapter_hash(adapter)));
  return base / "Library" / "Caches" / "Quorvel" / "pipeline-cache" /
         ("quorvel-" + lower_ascii(adapter.backend) + "-" + hex + ".bin");
}

void PipelineCacheBlobs::load(std::string_view bytes) {
  std::map<std::string, std::string> parsed;
  bool good = bytes.substr(0, magic.size()) == magic;
  if (good) bytes.remove_prefix(magic.size());
  while (good && !bytes.empty()) {
    uint32_t key_size = 0;
    uint32_t value_size = 0;
    // The sum is taken in 64 bits: in 32 bits, sizes 0xffffffff and 2 would wrap to 1 and could
    // pass the check.
    if (!get_u32(bytes, key_size) || !get_u32(bytes, value_size) ||
        static_cast<uint64_t>(key_size) + value_size > bytes.size()) {
      good = false;
      break;
    }
    std::string key(bytes.substr(0, key_size));
    bytes.remove_prefix(key_size);
    // A key that occurs twice keeps its last value.
    parsed[std::move(key)] = std::string(bytes.substr(0, value_size));
    bytes.remove_prefix(value_size);
  }
  // Parsing fills a local map first, so the lock is held only for the swap and other threads see
  // the old map or the new one, not a partial one.
  std::lock_guard lock(mutex_);
  if (good)
    blobs_ = std::move(parsed);
  else
    blobs_.clear();
}

std::string PipelineCacheBlobs::serialize() const {
  std::lock_guard lock(mutex_);
  // Returns no bytes at all, not even the magic; `save_pipeline_cache` relies on this to skip the
  // write.
  if (blobs_.empty()) return {};
  std::string out(magic);
  for (const auto& [key, value] : blobs_) {
    put_u32(out, static_cast<uint32_t>(key.size()));
    put_u32(out, static_cast<uint32_t>(value.size()));
    out += key;
    out += value;
  }
  return out;
}

size_t PipelineCacheBlobs::size() const {
  std::lock_guard lock(mutex_);
  return blobs_.size();
}

size_t PipelineCacheBlobs::load_value(std::string_view key, void* value, size_t capacity) const {
  std::lock_guard lock(mutex_);
  auto it = blobs_.find(std::string(key));
  if (it == blobs_.end()) return 0;
  // A null or too small buffer is left untouched, yet the size is still returned, so a caller can
  // ask for the size first and then fetch.
  if (value != nullptr && capacity >= it->second.size()) std::memcpy(value, it->second.data(), it->second.size());
  return it->second.size();
}

void PipelineCacheBlobs::store_value(std::string_view key, std::string_view value) {
  // Keys and values past 4 GiB cannot be framed; Dawn never produces them.
  if (key.size() > UINT32_MAX || value.size() > UINT32_MAX) return;
  std::lock_guard lock(mutex_);
  blobs_[std::string(key)] = std::string(value);
}

void save_pipeline_cache(const PipelineCacheBlobs& blobs, const std::filesystem::path& path) {
  std::string data = blobs.serialize();
  if (data.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return;
  (void)write_atomic(path, data);
}

std::optional<std::string> read_pipeline_cache(const std::filesystem::path& path) {
  return read_file(path, pipeline_cache_max_bytes);
}

}  // namespace qv
