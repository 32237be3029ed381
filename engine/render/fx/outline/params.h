// The outline effect's parameters: its key list, the cell grid the analysis
// lays on the picture, and the packing of the "probe", "cells" and "params"
// blocks.
//
// Values are read by name with JavaScript coercion (`js::number`,
// `js::truthy`) and computed in f64; the block writer narrows them to f32.
// Pure functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "render/fx/outline/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/mosaic.h"

namespace qv::fx::outline {

inline constexpr std::string_view effect_id = "outline";

// "cellSize" in output pixels; 18 when it is not a number or not above 0.
// The analysis and the draw both start from it, so at any render scale the
// blocks are drawn on the grid the cells were analysed on.
double cell_size_key(const params::Get& params);

// A cell size and the unit it is rounded to.
struct CellScale {
  double cell = 18;
  double unit = 1;
  // The key's cell in output pixels, rounded to whole canvas pixels.
  static CellScale of(const params::Get& params);
  // The same cell measured in canvas pixels.
  static CellScale picture(const params::Get& params);
  // The cell edge: a whole number of units, at least 4 of them.
  double edge() const;
};

// The analysis grid of one frame.
struct Grid {
  CellScale scale;   // in the picture's pixels
  double cell = 18;  // edge in picture pixels
  uint32_t cols = 1;
  uint32_t rows = 1;
  uint32_t lanes = 1;     // 2 when the tone lane is drawn
  uint32_t slices = 0;    // row bands per cell on the split path; 0 on the single path
};

// The grid of `picture` for an output of `output` (the picture's own size or
// the document canvas), with `lanes` lanes.
Grid grid_of(const params::Get& params, Size picture, Size output, uint32_t lanes);

blocks::ProbeParams pack_probe(Size picture);
blocks::CellParams pack_cells(const params::Get& params, Size picture, const CellScale& scale, uint32_t lanes);
// The cells program's block: the same values without `slices`.
blocks::CellParamsOutlineCells single_cells(const blocks::CellParams& cells);

// Row bands per cell for the split analysis: 0 or 1 keeps the single path.
uint32_t split_slices(Size picture, Size output, double cell, double stride, uint32_t rows);

// How many stars past the picture's edge a raster point can reach (loops.z
// of the draw block), for a neighbourhood reach of 1: moves shift it by at
// most 7 cells of 4 or more pixels, and it looks one star further. The star
// table holds star g at texel g + reach; infinite when no float step keeps
// that exact, so that no texel answers.
double star_reach(double cell, double pitch);

// The draw block; `needsEdge` is left 0 for the caller.
blocks::OutlineParams pack_params(const params::Get& params, Size output, const motion::LoopClock& loop,
                                  uint32_t cols, uint32_t rows, uint32_t lanes);

}  // namespace qv::fx::outline
