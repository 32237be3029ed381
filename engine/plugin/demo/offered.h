// The effects the main job renders: every built effect that the plug-ins
// offer (an effect left out of the effects spec cannot be set on a stack).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::demo {

// Registry order.
std::vector<std::string> offered_effects();

// The render defaults (JSON text) of a built effect the plug-ins hold out
// (no entry in the effects spec), drawn with them when named; "" otherwise.
std::string held_params(std::string_view id);

}  // namespace qv::demo
