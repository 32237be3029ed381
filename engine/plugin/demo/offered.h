// The effects the main job renders: every built effect that the plug-ins
// offer (an effect left out of the effects spec cannot be set on a stack).
#pragma once

#include <string>
#include <vector>

namespace qv::demo {

// Registry order.
std::vector<std::string> offered_effects();

}  // namespace qv::demo
