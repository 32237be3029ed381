// The brand generator's parameter keys, in the order of its step values:
// the shared motion keys, then its own in alphabetical order.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/brand_generator2/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/params/params.h"
#include "render/shared/motion/keys.h"

namespace qv::fx::brand_generator2 {

// The value of the key `name` (any name; one outside the list reads nothing).
inline const nlohmann::json* at(const params::Get& values, std::string_view name) {
  for (size_t i = 0; i < key_names.size(); ++i)
    if (key_names[i] == name) return values.at({name, static_cast<uint16_t>(i)});
  return values.at({name, 0});
}

}  // namespace qv::fx::brand_generator2
