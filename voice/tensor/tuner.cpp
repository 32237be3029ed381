/*
 * Picks the fastest of several candidate kernels for a shape and remembers the pick. A lookup
 * loads the family's JSON-lines file on demand and matches on shape text plus a checksum of the
 * candidate names, so a stored index is applied only to the list it was made for. On a miss,
 * timing runs if the budget and the recent spread allow it, and the result goes both to memory and
 * to the end of the file. Time spent, measured speed and the latest pick per candidate set carry
 * over between calls and steer later ones.
 */
#include "tensor/tuner.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/gpu/gpu.h"

namespace qvvoice {
namespace {

// 64-bit FNV-1a; products wrap modulo 2^64. Reading bytes as unsigned keeps those above 127 from
// spreading their sign into the high bits.
std::uint64_t fnv1a(std::string_view text, std::uint64_t seed) {
  std::uint64_t h = seed;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Splits seconds into whole seconds and a truncated rest: 1.5 becomes secs 1, nanos 500000000.
// Negative input counts as 0.
nlohmann::json duration(double seconds) {
  const double s = std::max(seconds, 0.0);
  const auto secs = static_cast<std::uint64_t>(s);
  return {{"secs", secs}, {"nanos", static_cast<std::uint64_t>((s - static_cast<double>(secs)) * 1e9)}};
}

std::string choice_key(const std::string& key, const std::string& checksum) { return key + "\n" + checksum; }

// Candidates within this fraction of each other show no spread.
constexpr double flat_spread = 0.1;
constexpr std::size_t flat_shapes = 3;
// Times per candidate, one in each round over them all.
constexpr int rounds = 2;

}  // namespace

std::string candidate_checksum(std::span<const std::string> candidates) {
  std::string joined;
  // The closing semicolon keeps {"ab", "c"} apart from {"a", "bc"}. Order counts too, because the
  // cache stores an index into the list.
  for (const auto& c : candidates) joined += c + ";";
  char text[33];
  // Two hashes of the same text from different seeds give 16 digits each; with the terminator that
  // is 33 characters.
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(fnv1a(joined, 0xcbf29ce484222325ull)),
                static_cast<unsigned long long>(fnv1a(joined, 0x84222325cbf29ce4ull)));
  return text;
}

bool broadcasts_rows(const qv::Gpu& gpu) {
  return gpu.has_feature(WGPUFeatureName_Subgroups) && gpu.subgroup_min_size() >= 8;
}

std::string tuning_device(WGPUAdapterType type, std::string_view backend, bool subgroups) {
  std::string name;
  switch (type) {
    case WGPUAdapterType_DiscreteGPU: name = "discrete"; break;
    case WGPUAdapterType_IntegratedGPU: name = "integrated"; break;
    case WGPUAdapterType_CPU: name = "cpu"; break;
    default: name = "unknown"; break;
  }
  name += "-";
  for (char c : backend) name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (subgroups) name += "-subgroups";
  return name;
}

std::string tuning_device(const qv::Gpu& gpu) {
  return tuning_device(gpu.adapter_type(), gpu.identity().backend, broadcasts_rows(gpu));
}

Tuner::Family& Tuner::family(const std::string& name, const std::string& checksum) {
  Family& f = families_[name];
  if (f.loaded || !folder_) return f;
  f.loaded = true;
  std::ifstream in(*folder_ / (name + ".json.log"));
  std::string line;
  while (std::getline(in, line)) {
    // Parsing without exceptions turns a damaged line into a non-object, which is skipped.
    auto doc = nlohmann::json::parse(line, nullptr, false);
    if (!doc.is_object() || !doc.contains("key") || !doc.contains("value")) continue;
    const auto& key = doc["key"];
    const auto& value = doc["value"];
    if (!key.is_object() || !key.contains("key") || !key["key"].is_string()) continue;
    if (!key.contains("checksum") || key["checksum"] != checksum) continue;
    if (!value.is_object() || !value.contains("fastest_index") || !value["fastest_index"].is_number_unsigned()) continue;
    // A later line for the same shape overwrites an earlier one, so the newest timing wins.
    f.choices[choice_key(key["key"].get<std::string>(), checksum)] = value["fastest_index"].get<std::size_t>();
  }
  return f;
}

std::optional<std::size_t> Tuner::cached(const std::string& family_name, const std::string& key,
                                          std::span<const std::string> candidates) {
  const std::string checksum = candidate_checksum(candidates);
  const Family& f = family(family_name, checksum);
  // The index may come from a file, so it is checked against the list before use.
  if (auto it = f.choices.find(choice_key(key, checksum)); it != f.choices.end() && it->second < candidates.size()) return it->second;
  return std::nullopt;
}

std::optional<std::size_t> Tuner::known(const std::string& family_name, const std::string& key,
                                         std::span<const std::string> candidates, std::size_t fallback) {
  if (!folder_ || candidates.size() < 2) return fallback;
  return cached(family_name, key, candidates);
}

std::size_t Tuner::choose(const std::string& family_name, const std::string& key, std::span<const std::string> candidates,
                          std::size_t fallback, const std::function<double(std::size_t)>& measure, double work) {
  if (!folder_ || candidates.size() < 2) return fallback;
  const std::string checksum = candidate_checksum(candidates);
  if (auto hit = cached(family_name, key, candidates)) {
    preferred_[checksum] = *hit;
    return *hit;
  }

  // Each candidate runs once per round.
  const double foreseen = rounds * static_cast<double>(candidates.size()) * work * seconds_per_work_;
  // With 3 candidates, work 1e9 and the starting speed, 2 * 3 * 0.25 s = 1.5 s is foreseen, which
  // fits a fresh budget of 2 s. With work 0 nothing is foreseen, and timing goes on until the time
  // spent passes the budget.
  if ((stop_when_flat_ && flat_in_a_row_ >= flat_shapes) || spent_ + foreseen > budget_) {
    auto liked = preferred_.find(checksum);
    return liked != preferred_.end() ? liked->second : fallback;
  }
  ++measured_;
  std::vector<std::vector<double>> times(candidates.size());
  double total = 0;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      times[i].push_back(measure(i));
      total += times[i].back();
    }
  }
  std::size_t best = fallback;
  double best_time = INFINITY, worst_time = 0;
  nlohmann::json results = nlohmann::json::array();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::vector<double> t = times[i];
    std::sort(t.begin(), t.end());
    double mean = 0;
    for (double x : t) mean += x / static_cast<double>(t.size());
    double variance = 0;
    for (double x : t) variance += (x - mean) * (x - mean) / static_cast<double>(t.size());
    const double median = t.size() % 2 == 1 ? t[t.size() / 2] : 0.5 * (t[t.size() / 2 - 1] + t[t.size() / 2]);
    worst_time = std::max(worst_time, t.front());
    // Only a strictly shorter time wins, so a tie stays with the lower index.
    if (t.front() < best_time) {
      best_time = t.front();
      best = i;
    }
    nlohmann::json computation = {{"mean", duration(mean)}, {"median", duration(median)}, {"variance", duration(variance)},
                                  {"min", duration(t.front())}, {"max", duration(t.back())}};
    results.push_back({{"outcome", {{"Ok", {{"name", candidates[i]}, {"index", i}, {"computation", computation}}}}}});
  }
  spent_ += total;
  // Zero work would divide by zero, and a zero time would make every later shape look free.
  if (work > 0 && best_time > 0) seconds_per_work_ = best_time / work;
  // Best times of 10 and 10.9 ms count as flat; 10 and 11.5 ms do not, and restart the count.
  flat_in_a_row_ = worst_time <= best_time * (1.0 + flat_spread) ? flat_in_a_row_ + 1 : 0;
  family(family_name, checksum).choices[choice_key(key, checksum)] = best;
  preferred_[checksum] = best;
  nlohmann::json line = {{"key", {{"key", key}, {"checksum", checksum}}},
                         {"value", {{"fastest_index", best}, {"results", results}}}};
  std::error_code ec;
  std::filesystem::create_directories(*folder_, ec);
  // A cache that cannot be written only costs the next run the timing again.
  std::ofstream out(*folder_ / (family_name + ".json.log"), std::ios::app);
  out << line.dump() << "\n";
  return best;
}

}  // namespace qvvoice
