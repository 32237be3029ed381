// Step parameters: a step's JSON parameter values laid out in the order of
// its effect's key list, so an effect reads a parameter by position.
//
// Optional JSON values ("nothing", JavaScript's undefined, distinct from
// JSON null) follow one convention throughout the engine:
//   - borrowed: `const nlohmann::json*`, null pointer for nothing;
//   - owned:    `std::optional<nlohmann::json>`, std::nullopt for nothing.
//
// A `Params` is built for one use (one frame of a step, or one apply), is used
// by one thread at a time and never fails: a missing member, a wrong hint, an
// index out of range or an unknown name give an empty answer or no change.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::params {

// An effect's static parameter key list. Not owned: the texts and the list
// must outlive every Params built from it.
using KeyList = std::span<const std::string_view>;

// A parameter an effect reads: its name and the position of that name in the
// effect's key list. A wrong hint costs a search, never a wrong answer.
struct Key {
  std::string_view name;
  uint16_t index = 0;
};

// The key `name` of an effect's list `names`, with its position; in a
// constant expression a name outside the list does not compile.
template <size_t N>
consteval Key key_in(const std::array<std::string_view, N>& names, std::string_view name) {
  for (size_t i = 0; i < N; ++i)
    if (names[i] == name) return {name, static_cast<uint16_t>(i)};
  throw "not a key of the effect's list";
}

class Params {
 public:
  Params() = default;

  // One value per key: a copy of the member of that name of `parameters`, or
  // nothing when `parameters` is not an object or has no such member.
  // Members that are not keys are ignored.
  static Params from_json(KeyList keys, const nlohmann::json& parameters);

  // An object of the keys that hold a value (members in byte order of their
  // names; for a name listed twice the later position wins).
  nlohmann::json to_json() const;

  // Replaces the value at `index`; std::nullopt clears the position. An index
  // not below size() changes nothing.
  void set(size_t index, std::optional<nlohmann::json> value);

  // Replaces the value of the first key equal to `name` and answers true;
  // answers false and changes nothing when no key is equal.
  bool set_by_name(std::string_view name, std::optional<nlohmann::json> value);

  // The value held for key.name, trying key.index first; null pointer when
  // the name is not a key or its position holds nothing. Valid until this
  // Params is changed or destroyed.
  const nlohmann::json* at(Key key) const;

  // Position of `name`, trying `hint` first; std::nullopt when not a key.
  std::optional<size_t> find(std::string_view name, size_t hint) const;

  size_t size() const { return values_.size(); }
  KeyList keys() const { return keys_; }
  const std::vector<std::optional<nlohmann::json>>& values() const { return values_; }

 private:
  KeyList keys_;
  std::vector<std::optional<nlohmann::json>> values_;  // same length as keys_
};

// Reader over either a Params or a raw JSON parameter object, so a helper
// written once serves both. A view: it refers to the reader it was made
// from, which must outlive it and stay unchanged while answers are used.
class Get {
 public:
  Get(const Params& params) : params_(&params) {}
  // Only an actual JSON value, never a temporary made from a number or text.
  template <class J>
    requires std::same_as<J, nlohmann::json>
  Get(const J& json) : json_(&json) {}

  // Params: as Params::at. JSON value: the member named key.name when the
  // value is an object that has it, else nothing; the hint is not used.
  const nlohmann::json* at(Key key) const;

 private:
  const Params* params_ = nullptr;
  const nlohmann::json* json_ = nullptr;
};

}  // namespace qv::params
