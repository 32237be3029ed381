// The contour type effect's parameters: its key list, the atlas request,
// the glyph cell grid and the packing of its four uniform blocks.
//
// Numbers go through `js::number` and take the packer's own fallback when
// they are absent or not finite. Computed in f64; the block writers narrow
// to f32. Pure functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/contour_type/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/shared/contour_cells/contour_cells.h"
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/glyph.h"

namespace qv::fx::contour_type {

inline constexpr std::string_view effect_id = "contourType";

using shared::contour_atlas_request;

// Glyph cells: h = max(4 x pixel scale, "cell") output pixels, w = 0.62 h.
// At the output's size cols = max(2, floor(W / w)), rows = max(2, floor(H / h));
// otherwise counted on the source with the cell in document pixels, a
// quotient within 1e-9 of a whole number taking that number.
struct Grid {
  double cell_width = 0;
  double cell_height = 0;
  uint32_t cols = 2;
  uint32_t rows = 2;
};
Grid grid_of(const params::Get& params, Size output, Size source);

struct Blocks {
  blocks::CellParamsCells cells;
  blocks::GradientParams gradients;
  blocks::MarkParamsMarks marks;
  blocks::TypeParams type;
};

// The blocks of one frame; `time_s` is finite (the node passes 0
// otherwise); `atlas_cols` and `atlas_rows` come from the atlas picture.
Blocks pack(const params::Get& params, Size output, Size source, const Grid& grid, double atlas_cols,
            double atlas_rows, bool doc_loop_on, double time_s, double doc_loop_s);

}  // namespace qv::fx::contour_type
