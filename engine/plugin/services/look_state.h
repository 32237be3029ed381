// Conversion between a look state (the web studio's JSON form of a look,
// whose "qv" part lists the look's effects with their parameters and mix)
// and the plug-in's layers and stacks:
//
//   look state -> at most four layers plus notes (`layers_from_state`), handed
//   to the plug-in as tab-separated lines (`layers_text`);
//   stack -> look state (`state_from_stack`) -> studio link (`link_for`).
//
// Everything here is a pure function of its arguments and the effects spec
// (the compiled-in one unless a document is passed); any thread. Only
// effects of the spec become layers; the others are counted in a note.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "plugin/services/look_layers.h"
#include "plugin/spec/spec.h"

namespace qv::looks {

// A look gives at most this many layers.
inline constexpr size_t max_layers = 4;

// Studio address used when the account access names none.
inline constexpr const char* default_web_app_address = "https://studio.quorvel.com";

inline constexpr const char* not_a_list_text = "the stack is not a list";
inline constexpr const char* no_id_text = "a step has no id";
inline constexpr const char* no_effect_text = "There is no effect on the layers yet.";
inline constexpr const char* unreadable_layers_text = "The layers could not be read.";
inline constexpr const char* too_large_text = "These layers are too large to open in Quorvel.";

// Stacks nested deeper than `json_depth_limit` are refused before parsing
// (base/json_read.h), like every JSON text from outside.

// The normalised mix of a step's mix value (null for none): exactly
// "opacity" and "softness" (floating, clamped to 0..1; defaults 1 and 0.25)
// and "blend" and "appears" (listed in the spec's "blendModes" and
// "appears"; defaults "normal" and "all").
nlohmann::json mix(const nlohmann::json& value, const nlohmann::json& spec_document = spec());

// The spec entry's "name" when it is a string, else `id`.
std::string name_of(std::string_view id, const nlohmann::json& spec_document = spec());

// A string with backslash, tab, LF and CR escaped; any other value as
// compact JSON.
std::string text_of(const nlohmann::json& value);

// The look state of a stack (a slot JSON object with "steps", or the steps
// array itself). Fails with "the stack is not a list", "a step has no id",
// "There is no effect on the layers yet." or the failure of the parameter
// resolution of a step without "params".
Result<nlohmann::json> state_from_stack(const nlohmann::json& stack, const nlohmann::json& spec_document = spec());

// Layers and notes of a look state. Never fails: unreadable states give no
// layers and no notes.
LayersAndNotes layers_from_state(const nlohmann::json& state, const nlohmann::json& spec_document = spec());

// One "L" line per layer, each followed by its "V" lines in key order, then
// one "N" line per note; TAB between fields, LF after each line.
std::string layers_text(const std::vector<Layer>& layers, const std::vector<std::string>& notes);

// RFC 4648 section 5 alphabet, no padding.
std::string base64url(std::string_view bytes);

// `web_app_address` without trailing "/", "/?preset=", and the base64url
// of the stack's look state as compact JSON with sorted keys.
Result<std::string> link_for(std::string_view web_app_address, const nlohmann::json& stack,
                             const nlohmann::json& spec_document = spec());

// Plugs `layers_from_state` and `layers_text` into the saved-looks list.
void install_conversion();

}  // namespace qv::looks
