// The pattern effect's parameters: its key list, and the reading of a step's
// values into the "params" block (`PatternParams`) of the full-frame
// programs; the cells and resolve programs take the same values without
// `loops` (`cells_params`).
//
// Values are read by name with JavaScript coercion (`js::number`,
// `js::truthy`), fall back and clamp as each reader says, and are computed in
// f64; the block writer narrows them to f32. Pixel keys ("cellSize" and the
// displacement keys) arrive already multiplied by the pixel scale. Pure
// functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "render/fx/pattern/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/print.h"

namespace qv::fx::pattern {

inline constexpr std::string_view effect_id = "pattern";

// The "params" block of one frame for an output of `output` under the loop
// clock `clock`; needsEdge is left 0, forward is set from displacement and
// the field's scatter and settle.
blocks::PatternParams pack_params(const params::Get& params, Size output, const motion::LoopClock& clock);

// The same values for the cells and resolve programs.
blocks::PatternParamsPatternCells cells_params(const blocks::PatternParams& p);

// Lattice cells the cells pass covers: (ceil((W - offset.x) / cellSize) + 1)
// columns by the same in y; 0 when the block's values are not usable.
struct CellCount {
  uint64_t columns = 0;
  uint64_t rows = 0;
  uint64_t total() const { return columns * rows; }
};
CellCount cell_count(const blocks::PatternParams& p, Size output);

}  // namespace qv::fx::pattern
