/*
 * Keeps parameters as one optional JSON value per key, in slots parallel to the key list, and
 * reads them by `Key`, whose index is tried before its name. Names outside the list are dropped on
 * loading, so `to_json` returns only listed keys that hold a value.
 */
#include "render/params/params.h"

#include <utility>

namespace qv::params {

namespace {

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Keys declared against the effect's own list share the very text.
  return a.data() == b.data() || a == b;
}

}  // namespace

Params Params::from_json(KeyList keys, const nlohmann::json& parameters) {
  Params p;
  p.keys_ = keys;
  p.values_.resize(keys.size());
  // Anything but an object leaves every slot empty, though still one per key.
  if (!parameters.is_object()) return p;
  for (size_t i = 0; i < keys.size(); ++i) {
    auto it = parameters.find(keys[i]);
    if (it != parameters.end()) p.values_[i] = *it;
  }
  return p;
}

nlohmann::json Params::to_json() const {
  nlohmann::json out = nlohmann::json::object();
  for (size_t i = 0; i < values_.size(); ++i) {
    if (values_[i]) out[std::string(keys_[i])] = *values_[i];
  }
  return out;
}

void Params::set(size_t index, std::optional<nlohmann::json> value) {
  // An index past the last slot is ignored without a report.
  if (index >= values_.size()) return;
  values_[index] = std::move(value);
}

bool Params::set_by_name(std::string_view name, std::optional<nlohmann::json> value) {
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (same_text(keys_[i], name)) {
      values_[i] = std::move(value);
      return true;
    }
  }
  return false;
}

std::optional<size_t> Params::find(std::string_view name, size_t hint) const {
  // The hint counts only if the name there matches; otherwise the walk decides.
  if (hint < keys_.size() && same_text(keys_[hint], name)) return hint;
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (same_text(keys_[i], name)) return i;
  }
  return std::nullopt;
}

const nlohmann::json* Params::at(Key key) const {
  auto i = find(key.name, key.index);
  // An empty slot answers null, but a stored JSON null answers a pointer to it.
  if (!i || !values_[*i]) return nullptr;
  return &*values_[*i];
}

const nlohmann::json* Get::at(Key key) const {
  if (params_) return params_->at(key);
  if (!json_ || !json_->is_object()) return nullptr;
  auto it = json_->find(key.name);
  return it == json_->end() ? nullptr : &*it;
}

}  // namespace qv::params
