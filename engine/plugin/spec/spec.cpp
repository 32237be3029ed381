/*
 * Parses the compiled-in effects text once for the process and finds effects in the parsed
 * document by id.
 */
#include "plugin/spec/spec.h"

#include "base/json_read.h"

namespace qv {

namespace effects_spec_document {
extern const std::string_view text;
}

std::string_view spec_text() { return effects_spec_document::text; }

nlohmann::json parse_spec(std::string_view text) {
  auto value = read_json(text);
  if (!value.ok()) return nullptr;
  return std::move(*value);
}

const nlohmann::json& spec() {
  // Parentheses matter here: nlohmann can take a braced value as a one-element list and wrap it in
  // an array.
  static const nlohmann::json* parsed = new nlohmann::json(parse_spec(spec_text()));  // lives for the process
  return *parsed;
}

const nlohmann::json* find_effect(const nlohmann::json& document, std::string_view id) {
  if (!document.is_object()) return nullptr;
  auto effects = document.find("effects");
  if (effects == document.end() || !effects->is_array()) return nullptr;
  for (const nlohmann::json& effect : *effects) {
    if (!effect.is_object()) continue;
    auto eid = effect.find("id");
    // The type check comes before `get_ref`, which throws on an id that is not text.
    if (eid != effect.end() && eid->is_string() && eid->get_ref<const std::string&>() == id) return &effect;
  }
  return nullptr;
}

}  // namespace qv
