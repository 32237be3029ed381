// The kernel tuner: for each shape of a kernel family (matrix products,
// convolutions) it times the candidate kernels the first time the shape is
// met and keeps the fastest in the autotune cache, JSON-lines files
// "<family>.json.log" in one folder; later runs read the choice back.
//
// A line: {"key": {"key": <shape text>, "checksum": <candidate set>},
// "value": {"fastest_index": i, "results": [...]}}. Lines of another
// candidate set (another checksum) are ignored. Without a folder nothing is
// timed and the family's default candidate is used.
//
// Timing is kept to a budget of seconds per tuner (one run): a shape whose
// timing would overrun it, judged from the device's speed in earlier
// timings, stays untimed for a later run and takes the latest choice met in
// this run (timed or read, in any family of the same candidates), else the
// default; once a few
// shapes in a row show no spread between their candidates, the device is
// taken to have none and nothing more is timed. Main thread only.
#pragma once

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "render/webgpu/webgpu.h"

namespace qv {
class Gpu;
}

namespace qvvoice {

class Tuner {
 public:
  static constexpr double default_budget_seconds = 2.0;

  explicit Tuner(std::optional<std::filesystem::path> folder = std::nullopt, double budget_seconds = default_budget_seconds)
      : folder_(std::move(folder)), budget_(budget_seconds) {}

  // Times every shape not in the cache, without budget, spread or not: how
  // the cache files a program carries are measured.
  static Tuner every_shape(std::filesystem::path folder) {
    Tuner t(std::move(folder), INFINITY);
    t.stop_when_flat_ = false;
    return t;
  }

  // The chosen candidate for `key`. `measure(i)` runs candidate i once and
  // gives its time in seconds; it is called only for a shape not in the
  // cache, and only while the budget lasts: twice per candidate, in two
  // rounds over them all, and each candidate is ranked by the shorter of its
  // two times (the first may build its program; a busy machine slows a round,
  // not one candidate). `work` is the shape's size in any unit
  // (multiply-adds), from which the timing's cost is foreseen.
  std::size_t choose(const std::string& family, const std::string& key, std::span<const std::string> candidates,
                     std::size_t fallback, const std::function<double(std::size_t)>& measure, double work = 0);
  // The choice `choose` would make without timing: `fallback` without a
  // cache or a choice to make, the cached one; nothing for a shape it might time.
  std::optional<std::size_t> known(const std::string& family, const std::string& key, std::span<const std::string> candidates,
                                   std::size_t fallback);

  // Shapes timed by this tuner so far.
  std::size_t measured() const { return measured_; }
  // Seconds spent timing so far.
  double spent() const { return spent_; }
  const std::optional<std::filesystem::path>& folder() const { return folder_; }

 private:
  struct Family {
    bool loaded = false;
    std::map<std::string, std::size_t> choices;  // shape text and checksum → index
  };
  Family& family(const std::string& name, const std::string& checksum);
  // The cached choice for `key`, if any.
  std::optional<std::size_t> cached(const std::string& family, const std::string& key, std::span<const std::string> candidates);

  std::optional<std::filesystem::path> folder_;
  std::map<std::string, Family> families_;
  // Per candidate set, the latest choice met in any family: the device's liking.
  std::map<std::string, std::size_t> preferred_;
  std::size_t measured_ = 0;
  double budget_;
  double spent_ = 0;
  double seconds_per_work_ = 2.5e-10;  // until measured: 4 G multiply-adds a second
  std::size_t flat_in_a_row_ = 0;       // shapes timed in a row without spread
  bool stop_when_flat_ = true;
};

// 32 lowercase hexadecimal characters naming a candidate set.
std::string candidate_checksum(std::span<const std::string> candidates);

// Whether the direct kernels can share rows through subgroup broadcasts
// (from lanes 0 to 7): the device has subgroups of 8 or more invocations.
bool broadcasts_rows(const qv::Gpu& gpu);

// The cache's name for a device: its kind and shader back end, and
// "-subgroups" where the direct kernels share rows through subgroups, for
// example "cpu-vulkan-subgroups" or "discrete-metal". Kernel choices are kept
// per kind, so a software rasterizer's choices never apply to a real GPU,
// nor choices timed on the subgroup kernels to the plain ones.
std::string tuning_device(const qv::Gpu& gpu);
std::string tuning_device(WGPUAdapterType type, std::string_view backend, bool subgroups = false);

}  // namespace qvvoice
