/*
 * Looks parameters up by text: a name is turned into its table index once, and a look's name and a
 * suffix can be joined to form that name.
 */
#include "render/fx/spark_field/keys.h"

#include <string>
#include <unordered_map>

namespace qv::fx::spark_field {

std::optional<params::Key> named(std::string_view name) {
  // Built on the first call, which C++ makes safe across threads. The map holds views into the key
  // table, not copies, and its values are table positions.
  static const std::unordered_map<std::string_view, uint16_t> index = [] {
    std::unordered_map<std::string_view, uint16_t> m;
    for (size_t i = 0; i < key_names.size(); ++i) m.emplace(key_names[i], static_cast<uint16_t>(i));
    return m;
  }();
  auto it = index.find(name);
  if (it == index.end()) return std::nullopt;
  return params::Key{it->first, it->second};
}

const nlohmann::json* by_name(const params::Get& params, std::string_view name) {
  const std::optional<params::Key> key = named(name);
  return key ? params.at(*key) : nullptr;
}

std::string look_key(std::string_view look, std::string_view suffix) {
  std::string name(look);
  if (suffix.empty()) return name;
  const char first = suffix.front();
  // Only ASCII lower-case letters change; any other first character is kept.
  name += (first >= 'a' && first <= 'z') ? static_cast<char>(first - 'a' + 'A') : first;
  name += suffix.substr(1);
  return name;
}

const nlohmann::json* lv(const params::Get& params, std::string_view look, std::string_view suffix) {
  return by_name(params, look_key(look, suffix));
}

}  // namespace qv::fx::spark_field
