// The riso effect's parameters: its key list, the plate wander, the print
// run, the target mask, the plates' cell grids and the packing of the
// "cells" blocks (`RisoCellsParams`, one per plate) and the composite's
// "params" block (`RisoParams`).
//
// Values are read by name with JavaScript coercion (`js::number`,
// `js::truthy`); a value that cannot be read takes the render default's
// (`defaults`, the "riso" object of the render defaults) or the fallback
// each reader names. "dotSpacing", "driftX" and "driftY" arrive already
// multiplied by the pixel scale, so they are read in output pixels. Computed
// in f64; the block writer narrows to f32. Pure functions; any thread;
// nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/riso/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/print.h"

namespace qv::fx::riso {

inline constexpr std::string_view effect_id = "riso";

// Plate angles in degrees and plate 2's drift in output pixels.
struct Plates {
  double angle1 = 15;
  double angle2 = 75;
  double drift_x = 2;
  double drift_y = 3;
};

// The plates as set, wandering over the loop while "animate" is truthy.
// `ps` is the pixel scale.
Plates animated_plates(const params::Get& params, const nlohmann::json& defaults, const motion::LoopClock& clock,
                       double ps);

struct PrintRun {
  double phase = 0;        // loop progress
  double amount = 0;       // speck amount, at most 1
  double ticks = 0;        // whole ticks per loop
  double extra_bleed = 0;  // swells once per loop, 0 at the seam
};

// Nothing while "animate" is falsy or the amount is 0.001 or less.
std::optional<PrintRun> print_run(const params::Get& params, const nlohmann::json& defaults,
                                  const motion::LoopClock& clock);

// `mask0`: target code (-1 everywhere), threshold, invert, softness.
blocks::V4 riso_mask(const params::Get& params, const nlohmann::json& defaults);

// One plate's screen cells over a picture: min cell x, min cell y, columns,
// rows, each a whole number.
struct Grid {
  double min_x = 0;
  double min_y = 0;
  double columns = 1;
  double rows = 1;
};

// Cells beyond the picture each way so that dots reaching it are in the grid:
// at least 2, and 2 for a NaN.
double grid_pad(double bleed, double s, bool listed, bool shift);

// The grid of a screen of spacing `s` turned by `radians` over a picture of
// `size` (cells counted from its centre).
Grid plate_grid(Size size, double s, double radians, double pad);

// A cell count as a texture side: clamped to 0..4294967295 and truncated.
uint32_t cell_count(double v);

// Cosine and sine of the angle rounded to f32, each rounded to f32: the pair
// both passes place dots with.
std::array<double, 2> rotation_pair(double radians);

// Cells searched each way around a pixel: 1, 3 with listed moves, plus
// ceil(max(S, 4) x 7 / S) with a shift move; at most 17.
double search_radius(double spacing, bool listed, bool shift);

// Everything one frame draws with. The cells blocks' `counts` hold the grid
// size; the caller replaces them with its cell maps' sizes. In stipple mode
// `shifts` is the cell pass's block for the shift table of the stipple's
// cells (max(spacing, 1) output pixels a side), `shift_columns` x
// `shift_rows` texels, enough for every pixel of the output.
struct FramePlan {
  bool stipple = false;
  std::array<Grid, 2> grids;
  std::array<blocks::RisoCellsParams, 2> cells;
  blocks::RisoParams params;
  blocks::RisoCellsParams shifts;
  uint32_t shift_columns = 1;
  uint32_t shift_rows = 1;
};

// The plan of one frame of `params` from `source` into `output` at time
// `time_s` of loop `clock`; `needs_edge` is the moves block's head lane 3.
FramePlan plan_frame(const params::Get& params, const nlohmann::json& defaults, Size source, Size output,
                     const motion::LoopClock& clock, double needs_edge);

}  // namespace qv::fx::riso
