// The glitch grid effect's parameters: its key list, the text-option codes
// and the packing of a step's values into the "params" block
// (`GlitchGridParams`) with the row-shear and glyph-deal clocks.
//
// Values are read by name with JavaScript coercion, fall back as each
// member says and are computed in f64; the block writer narrows them to
// f32. Pure functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "render/fx/glitch_grid/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/light.h"

namespace qv::fx::glitch_grid {

inline constexpr std::string_view effect_id = "glitchGrid";

// Pixel scales below this draw through the fine programs.
inline constexpr double fine_below = 0.9999999701976776;

// The "params" block for an output of `output` at the loop clock `clock`;
// clock.y (edge features) is left 0.
blocks::GlitchGridParams pack_params(const params::Get& params, Size output, const motion::LoopClock& clock);

}  // namespace qv::fx::glitch_grid
