// A step's parameters: the effective parameter object of an effect's look
// with the step's control values laid over it (`step_params`, from the
// effects spec), and the frame's `Params` of a step (`resolve_step`).
// Pure functions of their arguments; any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "plugin/stack/step.h"
#include "render/params/params.h"

namespace qv {

// The parameters of look `look_id` ("house" for the effect's house set) of
// effect `effect_id`, with `values` (null pointer for none) laid over them.
// Fails with "<id> is not a plugin effect" or "<id> has no Look <look>".
Result<nlohmann::json> step_params(std::string_view effect_id, std::string_view look_id,
                                   const nlohmann::json* values);

// The same over a given spec document (tests pass small ones).
Result<nlohmann::json> step_params_in(const nlohmann::json& spec_document, std::string_view effect_id,
                                      std::string_view look_id, const nlohmann::json* values);

struct ResolvedStep {
  params::Params params;    // what the node's apply_typed and host_requests read
  nlohmann::json resolved;  // the parameter object with the resolved values written over it
};

// The frame's parameters of `step` from parameter object `parameters` (the
// step's own or a reaction-written copy): laid out in the step's key table,
// pixel keys times the render scale, the motion envelope, the look's frame
// width projection. Never fails.
ResolvedStep resolve_step(const Step& step, const nlohmann::json& parameters, uint32_t frame_width,
                          double loop_seconds, double render_scale, double time_s);

}  // namespace qv
