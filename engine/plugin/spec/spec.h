// The effects spec: the JSON document compiled into the library that
// describes every effect offered to users (its house parameters, looks,
// controls, motion cards and mix) and the shared vocabularies of blend modes
// and tonal ranges.
//
// `spec` parses the compiled-in text on its first call (concurrent first
// callers wait for the one parse) and returns the same read-only value for
// the life of the process; a text that is not JSON gives JSON null, so every
// lookup then finds nothing. Any thread may read it without a lock.
//
// Adding an effect: put its entry in effects.json, in gallery order, with the
// keys of the entries already there.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace qv {

// The parsed document; never changes.
const nlohmann::json& spec();

// The document text as compiled in.
std::string_view spec_text();

// `text` parsed; JSON null when it is not JSON.
nlohmann::json parse_spec(std::string_view text);

// The first entry of `document`'s "effects" whose "id" is a text equal to `id`
// byte for byte; null pointer when there is none or "effects" is not an
// array. Points into `document`.
const nlohmann::json* find_effect(const nlohmann::json& document, std::string_view id);

}  // namespace qv
