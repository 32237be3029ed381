// The cross stitch effect's parameters: its key list, the thread colours and
// the packing of a step's values into the "params" record, square stitch
// and needlepoint alike.
//
// Values are read by name with JavaScript coercion (`js::number`,
// `js::truthy`), fall back and clamp as each reader says, and are computed in
// f64; the block writer narrows them to f32. Pure functions; any thread;
// nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/cross_stitch/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/mosaic.h"

namespace qv::fx::cross_stitch {

inline constexpr std::string_view effect_id = "crossStitch";

// The common keys of every moving effect, then the effect's own, then the
// look profile.

// Below this pixel scale the footprint entries average sub-samples.
inline constexpr double fine_threshold = 0.9999999701976776;

// The whole record; the programs take the layouts cut from it.
struct Record {
  blocks::CrossStitchParams full;

  blocks::CrossStitchParamsCrossStitch square() const;
  blocks::CrossStitchParamsCrossStitchCanvas square_canvas() const;
  blocks::CrossStitchParamsCrossStitchNeedle needle() const;
};

// The value as the colour keys read it: nothing, null, false, 0 and "" give
// "", true "true", other numbers the script's text of the number, a text
// itself, an array or an object a lone U+0000 (no colour parse takes it).
std::string js_string(const nlohmann::json* value);

// "subject" 0, "highlights" 1, "shadows" 2, "midtones" 3, "colorful" 4,
// "edges" 5, any other text -1.
int mask_mode_code(std::string_view text);

// Linear RGB of a hex colour text: trimmed, one "#" dropped, three digits
// doubled, then exactly six hexadecimal digits; nothing otherwise.
std::optional<std::array<double, 3>> hex_to_linear_rgb(std::string_view text);

// "cellSize" (22 when not finite), at least 4 x the pixel scale.
double cell_size(const params::Get& params);

// Whether "stitchMode" selects the needlepoint style (only the text "cross").
bool needlepoint(const params::Get& params);

// The square-stitch record: `resolution` to `sew` and `src`; the needlepoint
// members are zero and `mask0.w` is left 0 for the caller.
Record pack_params(const params::Get& params, Size output, const motion::LoopClock& clock, Size source);

// Texels (columns + 1, rows + 1) of the square-stitch cell map.
Size cell_map_size(Size output, double cell);

// Cells of the needlepoint lattice: one per started cell of the output, or
// of the canvas counted in canvas pixels.
Size needle_lattice(Size output, Size source, double cell, double pixel_scale);

// Fills `style`, `threads` and `map` for the lattice and the cell map's
// texel size.
void pack_needle(const params::Get& params, Size lattice, Size map_size, bool moves_live, Record& record);

}  // namespace qv::fx::cross_stitch
