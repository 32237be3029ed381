// The spark field's key table and its readers by name: the shared motion
// keys, then the effect's own in code-unit order. The name index is built
// once per process and then only read.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/spark_field/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/params/params.h"
#include "render/shared/motion/keys.h"

namespace qv::fx::spark_field {

inline constexpr std::string_view effect_id = "sparkField";

// The key of `name`; nothing for a name outside the table.
std::optional<params::Key> named(std::string_view name);

// The value of `name` in `params`; nothing for a name outside the table or
// a key that holds nothing.
const nlohmann::json* by_name(const params::Get& params, std::string_view name);

// The key `look` + `suffix` with the suffix's first character upper-cased
// ("stardust", "personFill" give "stardustPersonFill").
std::string look_key(std::string_view look, std::string_view suffix);

// `by_name` of `look_key`.
const nlohmann::json* lv(const params::Get& params, std::string_view look, std::string_view suffix);

}  // namespace qv::fx::spark_field
