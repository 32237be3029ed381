// The ascii effect's parameters: its key list, the character grid, the
// glyph list and atlas request, and the packing of its four blocks
// (`ReduceParams`, `SmoothParams`, `SpillParams`, `AsciiParams`).
//
// Numbers are read as the key table of each reader says (a JSON number, or
// script Number() where noted) and computed in f64; the block writer narrows
// to f32. Pure functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/fx/ascii/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/ascii_shape/ascii_shape.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/glyph.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::ascii {

inline constexpr std::string_view effect_id = "ascii";

// The character grid of a frame.
struct Grid {
  uint32_t columns = 1;
  uint32_t rows = 2;
  double reduced_columns = 1;  // after "pixelate"
  double reduced_rows = 2;
};

// The most rows a grid has: 7 shape taps per row fit a texture side of 8192.
inline constexpr double max_rows = 1170;

// Columns from "columns" (1..720, rounded), rows = max(2, round(Hs / Ws x
// columns x 0.52 x "heightScale")) on the source size, at most `max_rows`;
// "pixelate" p > 0 reduces both by p + 1.
Grid grid_of(const params::Get& params, Size source);

// Shape matching is wanted: `shape_on` and "pixelate" absent, not finite or
// rounding to 0.
bool shape_wanted(const params::Get& params);

// The glyph list the atlas must carry, and the ramp length (without the
// four structure glyphs, or the shape engine's extra sets).
ascii_shape::AtlasGlyphs glyphs_for(const params::Get& params);

// "glyphWeight" clamped to 100..900 (100 when not a finite number); the
// frame's check rounds it.
double weight_of(const params::Get& params);
// "fit" when "glyphTrueShape" is truthy, else "stretch".
std::string layout_of(const params::Get& params);

// {"fontFamily", "glyphs", "layout", ["measureShapes"], "tileSize" 64,
// "weight"}.
nlohmann::json atlas_request(const params::Get& params);

blocks::ReduceParams pack_reduce(const Grid& grid);

using qv::AtlasGrid;

struct FrameValues {
  Size output;
  Grid grid;
  double ramp_length = 0;
  AtlasGrid atlas;
  bool forward = false;
  double engine_mode = 0;  // 0 off, 1 shape picks, 2 word picks
  double moves_edge = 0;
  bool doc_loop_on = false;
  double doc_loop_s = 0;
  double time_s = 0;  // finite
};

// The `AsciiParams` block of a frame.
blocks::AsciiParams pack_ascii(const params::Get& params, const FrameValues& frame);

// "temporalSmooth" 0..0.9 and "spill" 0..2.
double smooth_amount(const params::Get& params);
double spill_amount(const params::Get& params);

}  // namespace qv::fx::ascii
