// The threshold effect's parameters: its key list, and the reading of a
// step's values into the "params" block (`ThresholdParams`).
//
// Values are read by name with JavaScript coercion (`js::number`,
// `js::truthy`), fall back and clamp as each reader says, and are computed in
// f64; the block writer narrows them to f32. Pure functions; any thread;
// nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "render/fx/threshold/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/print.h"

namespace qv::fx::threshold {

inline constexpr std::string_view effect_id = "threshold";

// Rolling light amount in [0, 1.5]: "drift", or for older steps "animAmount"
// (0.5 when absent) while "animate" is truthy.
double threshold_drift(const params::Get& params);

// Whole wave cycles of the rolling light per loop times the loop progress; 0
// while the rolling light is off. Speed "driftSpeed" (else "animSpeed", else 1).
double wave_travel(const params::Get& params, bool doc_loop_on, double time_s, double doc_loop_s);

// The "params" block of one frame. `source` is the source picture's size;
// `needs_edge` the moves block's needs-edge lane.
blocks::ThresholdParams threshold_params(const params::Get& params, bool doc_loop_on, double time_s,
                                         double doc_loop_s, Size source, double needs_edge);

}  // namespace qv::fx::threshold
