// The kernel tuner: for each shape of a kernel family (matrix products,
// convolutions) it times the candidate kernels the first time the shape is
// met and keeps the fastest in the autotune cache, JSON-lines files
// "<family>.json.log" in one folder; later runs read the choice back.
//
// A line: {"key": {"key": <shape text>, "checksum": <candidate set>},
// "value": {"fastest_index": i, "results": [...]}}. Lines of another
// candidate set (another checksum) are ignored. Without a folder nothing is
// timed and the family's default candidate is used. Main thread only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace qvvoice {

class Tuner {
 public:
  explicit Tuner(std::optional<std::filesystem::path> folder = std::nullopt) : folder_(std::move(folder)) {}

  // The chosen candidate for `key`. `measure(i)` runs candidate i and gives
  // its time in seconds; it is called only for a shape not in the cache.
  std::size_t choose(const std::string& family, const std::string& key, std::span<const std::string> candidates,
                     std::size_t fallback, const std::function<double(std::size_t)>& measure);

  // Shapes timed by this tuner so far.
  std::size_t measured() const { return measured_; }
  const std::optional<std::filesystem::path>& folder() const { return folder_; }

 private:
  struct Family {
    bool loaded = false;
    std::map<std::string, std::size_t> choices;  // shape text and checksum → index
  };
  Family& family(const std::string& name, const std::string& checksum);

  std::optional<std::filesystem::path> folder_;
  std::map<std::string, Family> families_;
  std::size_t measured_ = 0;
};

// 32 lowercase hexadecimal characters naming a candidate set.
std::string candidate_checksum(std::span<const std::string> candidates);

}  // namespace qvvoice
