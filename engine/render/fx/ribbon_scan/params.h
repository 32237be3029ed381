// The ribbon scan effect's parameters: its key list, the text-option codes
// and the packing of a step's values into the "params" block
// (`RibbonParams`), the loop clocks of the column shift and the bead scroll
// and the wander of shift, bead density and frequency included.
//
// Values are read by name with JavaScript coercion, fall back as each
// member says and are computed in f64; the block writer narrows them to
// f32. Pure functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "render/fx/ribbon_scan/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/light.h"

namespace qv::fx::ribbon_scan {

inline constexpr std::string_view effect_id = "ribbonScan";

// Pixel scales below this draw through the fine program.
inline constexpr double fine_below = 0.9999999701976776;

// The "params" block for an output of `output` at the loop clock `clock`;
// needsEdge is left 0.
blocks::RibbonParams pack_params(const params::Get& params, Size output, const motion::LoopClock& clock);

}  // namespace qv::fx::ribbon_scan
