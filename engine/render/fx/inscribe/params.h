// The inscribe effect's parameters: its key list, the ramp and its glyphs,
// the mask code, the atlas weight and request, and the packing of the
// `InscribeParams` block.
//
// Numbers go through `js::number` and take the packer's own fallback when
// they are absent or not finite; switches use script truthiness. Computed in
// f64; the block writer narrows to f32. Pure functions; any thread; nothing
// here fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/fx/inscribe/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/glyph_atlas/glyph_atlas.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/glyph.h"

namespace qv::fx::inscribe {

inline constexpr std::string_view effect_id = "inscribe";

inline constexpr std::string_view default_family = "JetBrains Mono, SFMono-Regular, Consolas, monospace";
inline constexpr std::string_view fallback_ramp = ".+/=*2e";
inline constexpr std::string_view blank_custom_ramp = ".+*=2";
inline constexpr double atlas_tile = 128;

// The characters of a named ramp ("symbols", "minimal", "classic",
// "detailed", "blocks", "matrix"); ".+/=*2e" for any other name.
std::string_view inscribe_ramp(std::string_view name);

// The ramp text: "customChars" when "ramp" is "custom" (a text as it is,
// null or absent as empty, anything else as its JSON text; trimmed; ".+*=2"
// when that leaves nothing), else the named ramp.
std::string resolve_inscribe_ramp(const params::Get& params);

// The ramp split into characters, in order: the atlas's glyph list.
std::vector<std::string> glyphs_of(const params::Get& params);

// A non-empty text: "subject" 0, "highlights" 1, "shadows" 2, "midtones" 3,
// "colorful" 4, "edges" 5, any other -1. A falsy value (absent, null,
// false, 0, NaN, the empty text) 0; any other truthy value -1.
double mask_mode_code(const nlohmann::json* value);

// round("weight"), 700 when not finite: the weight asked of the host.
double requested_weight(const params::Get& params);
// The requested weight clamped to 100..900 and rounded: the weight the held
// atlas must carry.
double atlas_weight(const params::Get& params);

// The glyph-atlas request, keys in byte order: "fontFamily", "glyphs",
// "layout" "center", "tileSize" 128, "weight".
nlohmann::json atlas_request(const params::Get& params);

// Loop seconds of the shimmer: "motionLoop" unless it is null or absent,
// else "loopDuration"; a finite positive value, at least 0.1; else 5.
double loop_seconds(const params::Get& params);

using qv::AtlasGrid;

// The block for one frame. `foreground_default` is the render defaults'
// "foreground" (null pointer when none); `needs_edge` the moves' lane.
blocks::InscribeParams pack(const params::Get& params, Size output, AtlasGrid atlas,
                            const nlohmann::json* foreground_default, double time_s, double needs_edge);

}  // namespace qv::fx::inscribe
