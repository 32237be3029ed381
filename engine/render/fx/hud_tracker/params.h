// The HUD tracker's parameters: its key list, the one uniform block
// (`HudParams`) and the size of the subject grid.
//
// Values are read with script coercion and computed in f64; the block
// writer narrows them to f32. Pure functions; any thread; nothing fails.
#pragma once

#include <array>
#include <string_view>

#include "render/fx/hud_tracker/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/overlay.h"

namespace qv::fx::hud_tracker {

inline constexpr std::string_view effect_id = "hudTracker";

inline constexpr uint32_t max_nodes = 60;
inline constexpr uint32_t max_grid_side = 8192;

// The foreground ink as display RGB: "#rgb" or "#rrggbb" (the "#" optional,
// white space trimmed), else "#f7f4ed".
std::array<double, 3> display_rgb(const nlohmann::json* value);

// The block of one frame for an output of `output`.
blocks::HudParams pack_hud_params(const params::Get& params, const motion::LoopClock& loop, Size output,
                                  double unit, bool moves_read_edges);

// One texel per sample of the subject grid: every 4 document pixels, at
// most `max_grid_side` a side.
Size grid_size(Size source, Size output, double unit);

}  // namespace qv::fx::hud_tracker
