// The render defaults: for every effect id, the parameter values a step of
// that effect starts from. The document is compiled into the library and
// parsed once per process on first use (concurrent first callers wait for
// the one parse); afterwards it is only read, from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv {

// A fresh copy of the entry of `effect_id`, owned by the caller; nothing when
// the id has no entry or the document did not parse.
std::optional<nlohmann::json> defaults(std::string_view effect_id);

// The text value `key` of the entry of `effect_id`; `fallback` when the
// entry or the value is missing or the value is not text.
std::string default_text(std::string_view effect_id, std::string_view key, std::string_view fallback);

// The document text as compiled in.
std::string_view defaults_text();

}  // namespace qv
