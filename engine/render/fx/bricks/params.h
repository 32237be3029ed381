// The toy bricks effect's key list and the packing of a step's values into
// its "params" block (`BricksParams`).
//
// Values are read by name with JavaScript coercion, fall back and clamp as
// each reader says, and are computed in f64; the block writer narrows them
// to f32. Pure functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/bricks/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/mosaic.h"

namespace qv::fx::bricks {

inline constexpr std::string_view effect_id = "bricks";

// "square" 1, "cross" 2, "diamond" 3, "star" 4, "screw" 5; "circle" and any
// other value 0.
double shape_code(const nlohmann::json* value);

// The "params" block of one frame for an output of `output` reading a
// source of `source`; `size.w` (edge features) is left 0 for the caller.
blocks::BricksParams pack_params(const params::Get& params, Size output, Size source, bool doc_loop_on, double time_s,
                                 double doc_loop_s);

}  // namespace qv::fx::bricks
