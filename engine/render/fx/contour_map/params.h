// The contour map effect's parameters: its key list, the terrain grid, the
// instance counts of the two mark layers and the packing of `MapParams`.
//
// Numbers go through `js::number` and take their render default when they
// are not finite. "bands" and "multi" are rounded and clamped to 1..10 and
// 1..4 here, once, so the lines, the marks and the instance counts all ride
// the same levels. Computed in f64; the block writer narrows to f32. Pure
// functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/contour_map/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/shared/contour_cells/contour_cells.h"
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/glyph.h"

namespace qv::fx::contour_map {

inline constexpr std::string_view effect_id = "contourMap";

inline constexpr double max_bands = 10;
inline constexpr double max_lines_per_band = 4;

struct Grid {
  double cell = 6;   // output pixels
  double cols = 8;
  double rows = 8;
  double glyph = 13;  // output pixels
};

// Cell max(2 x pixel scale, "detail"); cols and rows round the source size
// over the cell (in document pixels when the sizes differ), at least 8;
// glyph max(5 x pixel scale, "glyphSize").
Grid grid(const params::Get& params, Size output, Size source);

// Bands and lines per band, rounded half up and clamped to 1..10 and 1..4
// (4 and 3 when not finite).
std::array<double, 2> levels(const params::Get& params);

// The smoothing radius: max(round("smooth"), 1), 4 when not finite.
double smoothing(const params::Get& params);

struct Instances {
  double marks = 0;  // quads: four sub-marks per candidate
  double ticks = 0;
};

// Candidate tiles over the output times the level slots; each count at most
// 4294967295.
Instances instances(const params::Get& params, Size output);

// The block of one frame; `time_s` is finite (the node passes 0 otherwise).
blocks::MapParams pack_map_params(const params::Get& params, Size output, bool doc_loop_on, double doc_loop_s,
                                  double atlas_cols, double atlas_rows, Size source, double time_s);

using shared::contour_atlas_request;

}  // namespace qv::fx::contour_map
