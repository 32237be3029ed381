// Reading JSON text that comes from outside the engine: slot documents,
// analysis documents, picture and atlas messages, service answers, state
// files. The JSON library copies, writes and compares nested values
// recursively, so a text nested deeper than `json_depth_limit` is refused
// before it is parsed; every value read here is at most that deep.
// Pure functions, any thread, nothing thrown.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace qv {

inline constexpr std::size_t json_depth_limit = 256;
inline constexpr std::string_view json_too_deep_text = "JSON nested deeper than 256 levels";

// The deepest nesting of arrays and objects in `text`, counting brackets
// outside strings: exact for JSON text, a bound the parser agrees with for
// anything else. An empty text or a bare value is 0.
std::size_t json_depth(std::string_view text);

// Parses `text`. Fails with `json_too_deep_text` when it nests deeper than
// `json_depth_limit`, otherwise with the parser's own reason when it is not
// JSON; both are ErrorKind::invalid.
Result<nlohmann::json> read_json(std::string_view text);

// Whether `error` is the refusal of a text nested too deep.
bool json_too_deep(const Error& error);

}  // namespace qv
