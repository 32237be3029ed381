// The glitch effect's parameters: its key list, the animation of density,
// shift, colour boost and seed over the loop, and the packing of a step's
// values into the "params" block (`GlitchParams`).
//
// Values are read by name with JavaScript coercion, fall back as each
// reader says and are computed in f64; the block writer narrows them to
// f32. Pure functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/glitch/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/light.h"

namespace qv::fx::glitch {

inline constexpr std::string_view effect_id = "glitch";

// The values the animation moves, before the packer's fallbacks.
struct Animated {
  double density = 0;
  double max_shift = 0;
  double color_boost = 0;
  double seed = 0;
};

// Density, max shift, colour boost and seed at `time_s` (not finite: 0):
// six seed steps a second when "animate" is truthy, and with "animAmount"
// above 0.001 a drift of density, a wobble of the shift, a breathing of the
// boost and more seed steps, all whole per loop.
Animated animated_glitch(const params::Get& params, const nlohmann::json& defaults, bool doc_loop_on, double time_s,
                         double doc_loop_s);

// The "params" block for a source of `source`; needsEdge is left 0.
blocks::GlitchParams pack_params(const params::Get& params, Size source, const Animated& animated);

}  // namespace qv::fx::glitch
