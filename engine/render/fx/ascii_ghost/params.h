// The ascii ghost effect's parameters: its key list, the character grid
// (`layout_of`), the ten-glyph ramp (`ramp_of`), the atlas request and the
// packing of the `AgParams` block.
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

#include "render/fx/ascii_ghost/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/glyph.h"

namespace qv::fx::ascii_ghost {

inline constexpr std::string_view effect_id = "asciiGhost";

// The character grid: cells stretch so that columns x rows fill the output.
struct Layout {
  double cell = 9;         // the cell size control, output pixels
  double columns = 2;
  double rows = 2;
  double cell_width = 0;   // output pixels
  double cell_height = 0;  // output pixels
  double tile = 0;         // glyph tile, cell / 0.95
};

// Same sizes: columns max(2, floor(w / (0.62 cell))), rows floor(h / cell);
// else counted on the source in document pixels (cell / pixel scale), a
// quotient within 1e-9 of a whole number rounding to it. Rows at least 2.
Layout layout_of(const params::Get& params, Size output, Size source);

// Ten glyphs, darkest first, by "charset": "classic", "blocks", else the
// dotted ramp.
std::vector<std::string> ramp_of(const params::Get& params);

// {"fontFamily", "glyphs", "layout" "center", "tileSize" 64, "weight" 400};
// the family is the step's non-empty text, else `default_family`.
nlohmann::json atlas_request(const params::Get& params, std::string_view default_family);

using qv::AtlasGrid;

// The block of one frame; `time_s` is finite (the node passes 0 otherwise).
blocks::AgParams pack(const params::Get& params, Size output, AtlasGrid atlas, bool doc_loop_on, Size source,
                      double time_s, double doc_loop_s);

}  // namespace qv::fx::ascii_ghost
