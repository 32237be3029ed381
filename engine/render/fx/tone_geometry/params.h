// The tone geometry effect's parameters: its key list, and the packing of a
// step's values into the "params" block (`ToneGeometryParams` holds every
// lane; the scale-1 programs take the same values without `source`).
//
// Values are read by name with JavaScript coercion (`js::number`), fall back
// and clamp as each reader says, and are computed in f64; the block writer
// narrows them to f32. "spacing", "lineWidth" and "ringWidth" arrive already
// in output pixels. No seconds reach the shader: the loop motion is packed
// as angles and a lattice fraction. Pure functions; any thread; nothing here
// fails.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "render/fx/tone_geometry/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/node/step_clock.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/print.h"

namespace qv::fx::tone_geometry {

inline constexpr std::string_view effect_id = "toneGeometry";

// Linear RGB of a text of exactly six hex digits after trimming, with an
// optional leading "#" (no three-digit form); nothing otherwise.
std::optional<std::array<double, 3>> hex6_text(std::string_view text);

// "motionMode": 1 for "wave", 2 for "pulse", 0 for anything else.
double motion_mode(const params::Get& params);

// The "params" block of one frame for an output of `size` at `time_s` on
// `clock`. `flags1.x` (the moves' needs-edge lane) and `source` stay 0 for
// the caller to set.
blocks::ToneGeometryParams pack_params(const params::Get& params, Size size, double time_s, const StepClock& clock);

}  // namespace qv::fx::tone_geometry
