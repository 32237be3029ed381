#include "tensor/tuner.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "render/gpu/gpu.h"

namespace qvvoice {
namespace {

std::uint64_t fnv1a(std::string_view text, std::uint64_t seed) {
  std::uint64_t h = seed;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

nlohmann::json duration(double seconds) {
  const double s = std::max(seconds, 0.0);
  const auto secs = static_cast<std::uint64_t>(s);
  return {{"secs", secs}, {"nanos", static_cast<std::uint64_t>((s - static_cast<double>(secs)) * 1e9)}};
}

std::string choice_key(const std::string& key, const std::string& checksum) { return key + "\n" + checksum; }

// Candidates within this fraction of each other show no spread.
constexpr double flat_spread = 0.1;
constexpr std::size_t flat_shapes = 3;

}  // namespace

std::string candidate_checksum(std::span<const std::string> candidates) {
  std::string joined;
  for (const auto& c : candidates) joined += c + ";";
  char text[33];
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
    auto doc = nlohmann::json::parse(line, nullptr, false);
    if (!doc.is_object() || !doc.contains("key") || !doc.contains("value")) continue;
    const auto& key = doc["key"];
    const auto& value = doc["value"];
    if (!key.is_object() || !key.contains("key") || !key["key"].is_string()) continue;
    if (!key.contains("checksum") || key["checksum"] != checksum) continue;
    if (!value.is_object() || !value.contains("fastest_index") || !value["fastest_index"].is_number_unsigned()) continue;
    f.choices[choice_key(key["key"].get<std::string>(), checksum)] = value["fastest_index"].get<std::size_t>();
  }
  return f;
}

std::size_t Tuner::choose(const std::string& family_name, const std::string& key, std::span<const std::string> candidates,
                          std::size_t fallback, const std::function<double(std::size_t)>& measure, double work) {
  if (!folder_ || candidates.size() < 2) return fallback;
  const std::string checksum = candidate_checksum(candidates);
  Family& f = family(family_name, checksum);
  const std::string id = choice_key(key, checksum);
  if (auto it = f.choices.find(id); it != f.choices.end() && it->second < candidates.size()) {
    preferred_[checksum] = it->second;
    return it->second;
  }

  // Each candidate runs twice; the untimed run costs about as much as the timed one.
  const double foreseen = 2.0 * static_cast<double>(candidates.size()) * work * seconds_per_work_;
  if ((stop_when_flat_ && flat_in_a_row_ >= flat_shapes) || spent_ + foreseen > budget_) {
    auto liked = preferred_.find(checksum);
    return liked != preferred_.end() ? liked->second : fallback;
  }
  ++measured_;
  std::size_t best = fallback;
  double best_time = INFINITY, worst_time = 0, total = 0;
  nlohmann::json results = nlohmann::json::array();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const double t = measure(i);
    total += t;
    worst_time = std::max(worst_time, t);
    if (t < best_time) {
      best_time = t;
      best = i;
    }
    nlohmann::json computation = {{"mean", duration(t)}, {"median", duration(t)}, {"variance", duration(0)},
                                  {"min", duration(t)}, {"max", duration(t)}};
    results.push_back({{"outcome", {{"Ok", {{"name", candidates[i]}, {"index", i}, {"computation", computation}}}}}});
  }
  spent_ += 2.0 * total;
  if (work > 0 && best_time > 0) seconds_per_work_ = best_time / work;
  flat_in_a_row_ = worst_time <= best_time * (1.0 + flat_spread) ? flat_in_a_row_ + 1 : 0;
  f.choices[id] = best;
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
