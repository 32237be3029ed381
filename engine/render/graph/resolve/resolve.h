// Per-frame parameter resolution of a step: the adjustments the engine makes
// to a step's stored values before its effect draws a frame, in this order:
//   1. pixel scaling: pixel-measured keys times the document's render scale,
//      recorded as "__pixelScale";
//   2. motion envelope: "motionPoints" keyframes scale the parameter named by
//      "motionAmountKey" over the loop;
//   3. look frame width: a look authored at "lookFrameWidth" pixels has its
//      pixel-measured keys projected onto the output width, replacing the
//      render-scale factor of step 1.
// Each adjustment leaves a parameter alone when it is missing or holds no
// usable number; none fails. Values are written by `stored_number`. Writes go
// to positions of the Params' key list, so a name outside the list is never
// written. Pure functions of their arguments; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/params/params.h"

namespace qv::resolve {

using KeySpan = std::span<const std::string_view>;

// How a computed number is stored: non-finite as null; a whole number of
// magnitude below 1e21 as an unsigned integer when 0 <= v < 2^64 (-0 becomes
// 0), as a signed integer when -2^63 <= v < 0; every other value as a double.
nlohmann::json stored_number(double v);

// The value of the first parameter named `name`; nothing when the name is not
// a key or holds nothing.
const nlohmann::json* get(const params::Params& params, std::string_view name);

// Multiplies each key's finite JSON number by `scale`, then stores
// "__pixelScale" = scale whether or not a key was scaled.
void scale_pixel_keys(params::Params& params, KeySpan keys, double scale);

// Scales the "motionAmountKey" parameter by the envelope "motionPoints" at the
// step's loop position. `use_doc_loop`, `time_s` and `doc_loop_s` go to the
// loop clock.
void apply_motion_envelope(params::Params& params, bool use_doc_loop, double time_s, double doc_loop_s);

// With "lookFrameWidth" W finite and above 0: each key's finite JSON number
// x becomes x * ratio / old, where ratio = max(width, 1) / W and old is the
// current "__pixelScale" (1 when it is falsy); then "__pixelScale" = ratio.
void project_look_params(params::Params& params, KeySpan keys, double frame_width_px);

// The engine's order for one step and frame: `scale_pixel_keys` when the
// render scale is not 1 (NaN included), then `apply_motion_envelope` with the
// document loop on, then `project_look_params` with the output width.
void resolve_params(params::Params& params, KeySpan pixel_keys, double render_scale, double time_s,
                    double doc_loop_s, uint32_t output_width_px);

}  // namespace qv::resolve
