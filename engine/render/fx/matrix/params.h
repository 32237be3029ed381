// The matrix rain effect's parameters: its key list, the glyph list its
// atlas holds (padded to a full square grid), whether its clocks run on a
// named loop, and the packing of the `MatrixParams` block.
//
// Numbers are read with `js::number` and fall back as each reader says.
// Computed in f64; the block writer narrows to f32. Pure functions; any
// thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/fx/matrix/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/glyph.h"

namespace qv::fx::matrix {

inline constexpr std::string_view effect_id = "matrix";
inline constexpr std::string_view default_font = "JetBrains Mono, SFMono-Regular, Consolas, monospace";

// The glyph string of a named set; nothing for a name outside the table.
std::optional<std::string> matrix_ramp(std::string_view name);

// The text of a value as the script's String() gives it for the values a
// parameter holds: "undefined" for nothing, "null", "true"/"false", a
// number's JSON text, a text itself, a list or object its JSON text.
std::string js_string(const nlohmann::json* value);

// The glyphs of the character set, one character each, padded with copies
// of the last so that they fill a square-ish grid of whole rows.
std::vector<std::string> padded_matrix_glyphs(const params::Get& params);
std::vector<std::string> padded_matrix_glyphs(const nlohmann::json& parameters);

// The requested atlas weight: "weight" clamped to 300..1000, 300 when it is
// not a finite number.
double requested_weight(const nlohmann::json* value);

// Whether the rain's clocks run on a named loop.
bool rain_loop_is_explicit(const params::Get& params, bool loop_on, double loop_s);

using qv::AtlasGrid;

blocks::MatrixParams pack_matrix_params(const params::Get& params, Size size, const AtlasGrid& atlas, bool loop_on,
                                        double time_s, double loop_s, double moves_edge);

}  // namespace qv::fx::matrix
