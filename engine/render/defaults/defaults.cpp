#include "render/defaults/defaults.h"

#include <string>

namespace qv {

namespace defaults_document {
extern const std::string_view text;
}

namespace {

const std::optional<nlohmann::json>& document() {
  static const std::optional<nlohmann::json> parsed = []() -> std::optional<nlohmann::json> {
    nlohmann::json value = nlohmann::json::parse(defaults_document::text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  }();
  return parsed;
}

}  // namespace

std::optional<nlohmann::json> defaults(std::string_view effect_id) {
  const auto& doc = document();
  if (!doc || !doc->is_object()) return std::nullopt;
  auto it = doc->find(effect_id);
  if (it == doc->end()) return std::nullopt;
  return *it;
}

std::string default_text(std::string_view effect_id, std::string_view key, std::string_view fallback) {
  const auto& doc = document();
  if (!doc || !doc->is_object()) return std::string(fallback);
  auto entry = doc->find(effect_id);
  if (entry == doc->end() || !entry->is_object()) return std::string(fallback);
  auto value = entry->find(key);
  if (value == entry->end() || !value->is_string()) return std::string(fallback);
  return value->get<std::string>();
}

std::string_view defaults_text() { return defaults_document::text; }

}  // namespace qv
