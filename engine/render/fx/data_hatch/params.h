// The data hatching effect's parameters: its key list, the atlas tile and
// request, the colour readers and the packing of its "hatch" block
// (`HatchParams`).
//
// Values are read by name with JavaScript coercion and computed in f64; the
// block writer narrows them to f32. Pure functions; any thread; none fails.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/data_hatch/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/glyph.h"

namespace qv::fx::data_hatch {

inline constexpr std::string_view effect_id = "dataHatch";

// The atlas glyphs in tile order: three hatch glyphs, the mid-band marks
// "+", "-", "." and the shadow-band marks "+", "-".
inline constexpr std::array<std::string_view, 8> atlas_glyphs{"+", "*", "x", "+", "-", ".", "+", "-"};
inline constexpr std::string_view default_font = "JetBrains Mono, SFMono-Regular, Consolas, monospace";

// "gridSize" as script Number(), 12 when missing or null.
double grid_param(const params::Get& params);
// Cell size in document pixels: "gridSize" over the pixel scale, at least 4
// (12 when not finite).
double cell_pixels(const params::Get& params);
// The atlas tile: max(16, ceil(cell pixels x pixel scale / pixel scale)).
double tile_of(const params::Get& params);

// The value's text when it is truthy (a text itself, anything else its JSON
// text), else `fallback`.
std::string color_param(const params::Get& params, params::Key k, std::string_view fallback);
// "#rrggbb" (one "#" cut) read pair by pair like parseInt(_, 16), as sRGB
// 0..1; `fallback` when not six characters or a pair does not read.
std::array<double, 3> hex_to_srgb(std::string_view text, std::array<double, 3> fallback);

// The glyph-atlas request of the step.
nlohmann::json atlas_request(const params::Get& params);

struct Grid {
  uint32_t columns = 1;
  uint32_t rows = 1;
};

// Cell counts: on the output when the source has its size, else on the
// source (the canvas) in document pixels.
Grid grid_of(const params::Get& params, Size output, Size source);

// The "hatch" block of one frame.
blocks::HatchParams pack_params(const params::Get& params, Size output, const motion::LoopClock& clock,
                                double atlas_columns, double atlas_rows, double atlas_count, Size source,
                                bool needs_edge);

}  // namespace qv::fx::data_hatch
