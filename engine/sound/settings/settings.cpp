/*
 * Turns loosely typed caller JSON into bounded settings, and settings into one canonical text that
 * is hashed. Reading, writing and the defaults all walk settings_table, so a row's key, range and
 * default apply to them alike. The hash takes the caller's raw JSON because the voice text is
 * dropped on conversion and must be read separately.
 */
#include "sound/settings/settings.h"

#include <algorithm>
#include <cmath>

#include "base/fnv.h"
#include "sound/settings/json_text.h"

namespace qvsound {

Settings::Settings() {
  for (const SettingRow& row : settings_table) this->*row.field = row.fallback;
}

Settings Settings::from_json(const nlohmann::json& value) {
  Settings s;
  for (const SettingRow& row : settings_table) {
    double candidate = row.fallback;
    if (value.is_object()) {
      auto it = value.find(row.key);
      if (it != value.end() && it->is_number()) {
        double number = it->get<double>();
        if (std::isfinite(number)) candidate = number;
      }
    }
    // std::max(lo, x) keeps lo on a tie, so -0 becomes +0 at a zero bound.
    s.*row.field = std::max(row.min, std::min(row.max, candidate));
  }
  // Runs after the loop because it needs both clamped edges. kick_low is at most 200, so the
  // raised edge is at most 210, inside its own limit of 400.
  s.kick_high = std::max(s.kick_low + kick_band_min_width, s.kick_high);
  return s;
}

nlohmann::json Settings::to_json() const {
  nlohmann::json out = nlohmann::json::object();
  for (const SettingRow& row : settings_table) {
    // Always a float, also for integral values (180 is written 180.0).
    out[std::string(row.key)] = nlohmann::json(static_cast<double>(this->*row.field));
  }
  return out;
}

std::string Settings::text() const { return compact_text(to_json()); }

std::string Settings::text_without_release() const {
  nlohmann::json j = to_json();
  j.erase("release");
  return compact_text(j);
}

std::optional<std::string> kept_voice(const nlohmann::json& caller_settings) {
  if (!caller_settings.is_object()) return std::nullopt;
  auto it = caller_settings.find("voice");
  if (it == caller_settings.end() || !it->is_string()) return std::nullopt;
  const auto& text = it->get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  return text;
}

std::uint32_t settings_hash(const nlohmann::json& caller_settings) {
  qv::Fnv1a64 h;
  h.text(Settings::from_json(caller_settings).text());
  if (auto voice = kept_voice(caller_settings)) {
    // The normalised text is plain ASCII, so 0xFF cannot occur in it and marks where the voice
    // text begins.
    h.byte(0xFF);
    h.text(*voice);
  }
  return static_cast<std::uint32_t>(h.state);
}

}  // namespace qvsound
