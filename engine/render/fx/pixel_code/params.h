// The pixel code effect's parameters: its key list, the cell grid, the
// character set and the atlas's glyph list, colour texts, and the packing of
// the analysis block (`AnalysisParams`) and the composite block
// (`PixelCodeParams`).
//
// Numbers go through `js::number` and take the packer's own fallback when
// they are absent or not finite. Computed in f64; the block writer narrows
// to f32. Pure functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/fx/pixel_code/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/glyph.h"

namespace qv::fx::pixel_code {

inline constexpr std::string_view effect_id = "pixelCode";
inline constexpr std::string_view default_font = "JetBrains Mono, SFMono-Regular, Consolas, monospace";

// A cell grid: the cell side in the pixels of the picture it divides, and
// whole columns and rows covering that picture.
struct Grid {
  double cell = 22;
  double columns = 1;
  double rows = 1;
};

// The cell in document pixels: round("cellSize" / pixel scale), at least
// 4; 22 when that quotient is not a positive finite number.
double canvas_cell(const params::Get& params);

// The grid of an output of `width` x `height`: cell = pixel scale x the
// canvas cell; columns and rows ceil(size / cell), at least 1.
Grid grid_of(const params::Get& params, double width, double height);

// The grid of a source at the document's own size: the canvas cell itself.
Grid canvas_grid_of(const params::Get& params, double width, double height);

// The character set by "charSet" (a UTF-8 text).
std::string ramp_of(const params::Get& params);
std::string ramp_of(const nlohmann::json& params);

// The set's characters one text each, then the dot glyphs "·" and ".".
std::vector<std::string> glyphs_of(const params::Get& params);
std::vector<std::string> glyphs_of(const nlohmann::json& params);

// {"fontFamily", "glyphs", "layout" "center", "tileSize" 96, "weight" 700}.
nlohmann::json atlas_request(const nlohmann::json& params);

using Rgb = std::array<double, 3>;

// A colour text in display values: trimmed, one leading "#" cut, three
// characters doubled; six hex digits give (r, g, b) / 255, anything else
// (not a text included) `fallback`.
Rgb hex_to_srgb(const nlohmann::json* value, Rgb fallback);

// The analysis block of a `width` x `height` picture divided by `grid`
// (row bands per cell left 0).
blocks::AnalysisParams pack_analysis(const params::Get& params, const Grid& grid, double width, double height);

using qv::AtlasGrid;

// The composite block of one frame for an output of `width` x `height`;
// `columns` and `rows` are the analysis grid's, `time_s` counts as 0 when
// not finite, `edges` is the moves' edge-feature flag.
blocks::PixelCodeParams pack_params(const params::Get& params, double width, double height, AtlasGrid atlas,
                                    bool doc_loop_on, double doc_loop_s, double columns, double rows, double time_s,
                                    double edges);

}  // namespace qv::fx::pixel_code
