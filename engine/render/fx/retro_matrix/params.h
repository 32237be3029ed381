// The retro matrix effect's parameters: its key list, the cell grid and the
// packing of the `RetroParams` block every one of its programs reads.
//
// Numbers are read with `js::number`; where a reader says "or the default"
// a value that is not finite takes the same key of the effect's stored
// render defaults (only when that is a JSON number, else NaN). Computed in
// f64; the block writer narrows to f32. Pure functions; any thread; nothing
// here fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/retro_matrix/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/node/step_clock.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/glyph.h"

namespace qv::fx::retro_matrix {

inline constexpr std::string_view effect_id = "retroMatrix";

// Cell size in output pixels and the grid counts.
struct CellGrid {
  double cell_w = 0;
  double cell_h = 0;
  uint32_t cols = 1;
  uint32_t rows = 1;
};

// "spacing" by "dotSpacing" (or the defaults), at least 4 x the pixel scale
// each (4 x the scale when still not a number); counts cover the output,
// at least 1, saturated to 32 bits.
CellGrid retro_cell_grid(const params::Get& params, const nlohmann::json& defaults, Size output);

// The block of one frame; `extra.x` (the moves' needs-edge lane) and
// `extra.y` (1: the draw works the frame table's values out in place) are
// left 0 for the caller. `defaults` is the effect's render-defaults object (or null).
blocks::RetroParams pack(const params::Get& params, const nlohmann::json& defaults, const StepClock& clock,
                         Size output, double time_s);

}  // namespace qv::fx::retro_matrix
