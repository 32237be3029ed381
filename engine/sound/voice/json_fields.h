// Private to the voice module: reading members of the record's JSON.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace qvsound::voice_detail {

// The member `key` of an object, or null (also when `object` is no object).
inline const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A JSON number as a double, whichever way the parser stored it.
inline double json_double(const nlohmann::json& v) {
  if (v.is_number_float()) return v.get<double>();
  if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
  return static_cast<double>(v.get<std::int64_t>());
}

}  // namespace qvsound::voice_detail
