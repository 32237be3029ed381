// The capsule cloud's pictures: "capsuleCloud.atlas", a glyph atlas of the
// characters its words use in the pill face, and "capsuleCloud.words", a
// float table with one row per word (per character: glyph index, centre and
// advance in em; per word: character count, width in em and a colour key).
// Both read the word list through the effect's own word reader, so the
// pills and the pictures agree on it, user text bounds and note included.
//
// Pure functions of their request; each call draws or measures on its own
// canvas; any thread; nothing is thrown.
#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace qv::pictures {

// The CSS family list and weight "fontStyle" selects.
std::pair<std::string, double> capsule_face(const nlohmann::json* font_style);

Result<std::string> capsule_atlas(const nlohmann::json& request);
Result<std::string> capsule_words(const nlohmann::json& request);

}  // namespace qv::pictures
