// The halftone effect's parameters: its key list, the reading of a step's
// values into the "params" block (`HalftoneParams`) every halftone program
// binds, and the choice between the resting, forward and press drawings.
//
// Values are read by name with JavaScript coercion, fall back and clamp as
// each reader says, and are computed in f64; the block writer narrows them to
// f32. Pixel keys ("spacing", the displacement keys, "grainSize",
// "offRegister") arrive already multiplied by the pixel scale. "marksPaper",
// "lookFinish", "lookSource" and "enabled" are carried and never read here.
// Pure functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "render/fx/halftone/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/cells/cell_batches.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/print.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::halftone {

inline constexpr std::string_view effect_id = "halftone";

// The block for one frame at output size `output`; needsEdge is left 0 (the
// node sets it from the moves head).
blocks::HalftoneParams pack_params(const params::Get& params, Size output, bool doc_loop_on, double time_s,
                                   double doc_loop_s);

enum class Drawing { resting, forward, press };

// Press when "pressScreen" is exactly the JSON value true; forward when any
// displacement, a sound move in the block (`move_count` above 0) or a field
// scatter above 0.001 moves a dot off its cell; else resting.
Drawing choose_drawing(const params::Get& params, double move_count);

// The forward path's cell grid for `p`: first lattice column and row, then
// columns and rows, covering the output and one cell beyond every side.
struct CellGrid {
  double first_column = 0, first_row = 0, columns = 0, rows = 0;
  uint64_t total() const;
};
CellGrid cell_grid(const blocks::HalftoneParams& p);

using shared::sample_offsets;

}  // namespace qv::fx::halftone
