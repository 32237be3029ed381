// Reflection of a bundle: its bindings with their memory layouts, and its
// entry points with the bindings each one reaches.
//
// The JSON has "bindings" (in declaration order across the bundle) and
// "entries" (likewise); it is written with two-space indentation and sorted
// keys. Layouts follow WGSL's alignment and size rules; a runtime-sized array
// has "count" null and the size of one stride; struct layouts carry the name
// written in the source, without the module prefix; atomic<T> is laid out as
// its scalar T. An entry's "uses" lists, in binding order, the bindings named
// by the entry point or by any function it calls, directly or through others.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "render/shaderc/bundle.h"

namespace qv::shaderc {

// `order` lists the bundle's modules (indices into `modules`), program first.
Result<nlohmann::json> reflect_json(const std::vector<std::unique_ptr<Module>>& modules, const std::vector<int>& order);

// The same, as the stored text.
Result<std::string> reflect(const std::vector<std::unique_ptr<Module>>& modules, const std::vector<int>& order);

}  // namespace qv::shaderc
