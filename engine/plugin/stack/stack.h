// Setting a slot's stack: the "steps" array of a slot document turned into
// the engine's runnable steps, in drawing order.
//
// A step keeps its node, look state and frame caches across sets while a
// step of the same id stays at the same index; everything else is rebuilt on
// every set. A "steps" value that is not an array fails and leaves the steps
// as they were; any later failure leaves no steps.
//
// Runs on the engine's thread; the only shared state is the process-wide
// table of extra names (its own mutex) and the GPU context, on which nodes
// and look states are made inside its error scopes.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "plugin/stack/step.h"
#include "render/gpu/gpu.h"
#include "render/node/registry.h"

namespace qv {

// The most steps a stack may hold: the plug-in draws at most four layers,
// the Designer's stacks a few more; each step holds GPU targets of its own.
inline constexpr size_t max_stack_steps = 64;

// Replaces `steps` with the steps of `steps_json`, making nodes through the
// product registry. A stack over `max_stack_steps` is refused before any
// step is built, with "the stack has <n> steps, at most 64".
Result<void> set_stack(Gpu& gpu, std::vector<Step>& steps, const nlohmann::json& steps_json);

// The same with nodes from `registry` (tests pass tables of their own).
Result<void> set_stack(Gpu& gpu, std::vector<Step>& steps, const nlohmann::json& steps_json,
                       std::span<const RegistryEntry> registry);

// "no native port of <id>": the failure for an id the registry has no
// effect for (also what a GPU rebuild of the steps reports).
std::string no_port_text(std::string_view id);

// A step's parameter names: the node's keys followed by those of the nine
// engine-supplied names that the node's keys lack.
struct KeyTable {
  std::vector<std::string_view> extra;  // the supplied names the node lacks, in their order
  std::vector<std::string_view> all;    // the node's keys, then `extra`
};

// The table of an effect id, built from `keys` on the first call for the id
// and kept for the process; later calls return the same table.
const KeyTable& table_for(std::string_view effect_id, params::KeyList keys);

// The nine engine-supplied names, in table order.
std::span<const std::string_view> supplied_names();

// A step's "mix" value as the step holds it: opacity clamped to 0 ... 1 (1
// when not a finite number), blend and tonal range by name (others "normal"
// and "all"), softness unchanged (0.25 when not a finite number); nothing
// for the identity mix.
std::optional<MixSettings> step_mix(const nlohmann::json& mix);

// The steps' part of a stateful walk's identity: per step, in order, its id,
// enabled flag, parameter values and mix; any change in one changes the text.
std::string walk_steps_text(std::span<const Step> steps);

// The reaction base's "mix": the same reading by name, softness clamped to
// 0 ... 1.
nlohmann::json base_mix(const nlohmann::json* mix);

}  // namespace qv
