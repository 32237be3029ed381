// The knitted embroidery's parameters: its key list, the yarn colours, the
// chart size and the packing of a step's values into the chart block
// (`CellParams`) and the fabric block (`EmbroideryParams`).
//
// Values are read by name with JavaScript coercion (`js::number`,
// `js::truthy`), fall back as each reader says, and are computed in f64; the
// block writer narrows them to f32. Pure functions; any thread; nothing here
// fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/embroidery/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/mosaic.h"

namespace qv::fx::embroidery {

inline constexpr std::string_view effect_id = "embroidery";

using Rgb = std::array<double, 3>;

// Yarn fallbacks (sRGB 0..255): ground, yarn 1, the highlight, yarn 3.
inline constexpr std::array<Rgb, 4> yarn_fallbacks{{{29, 35, 74}, {201, 46, 42}, {247, 244, 236}, {232, 128, 42}}};

// The script parseInt(text, 16): leading white space, one sign, an optional
// "0x", then the longest run of hexadecimal digits; nothing without digits or
// when the run does not fit a signed 64-bit integer.
std::optional<double> parse_hex_prefix(std::string_view text);

// A text of at least 7 characters starting with "#" gives its three digit
// pairs, each channel that does not parse taken from `fallback`; anything
// else gives `fallback` whole. Three digits are not widened.
Rgb parse_yarn_hex(const nlohmann::json* value, const Rgb& fallback);

// "customColor1".."customColor4" as sRGB 0..255.
std::array<Rgb, 4> resolve_yarns(const params::Get& params);

// Per channel clamp(v / 255, 0, 1) decoded with the sRGB curve.
Rgb srgb255_to_linear(const Rgb& c);

// max(pixel scale, "gridSize"), "gridSize" 14 when not finite.
double stitch_pitch(const params::Get& params);

// The yarn chart of one frame: cells, cell edge in source pixels and output
// pixels per chart pixel.
struct Chart {
  uint32_t cols = 1, rows = 1;
  double edge = 1;
  double scale = 1;
};

// The chart for a source of `source` drawn into `output`.
Chart chart_for(const params::Get& params, Size source, Size output);

blocks::CellParamsEmbroideryCells pack_cell_params(const params::Get& params, Size source, const Chart& chart);

// `threads.w` (the shift reach) is left 0 for the caller.
blocks::EmbroideryParams pack_embroidery_params(const params::Get& params, Size output,
                                                const motion::LoopClock& clock, const Chart& chart);

}  // namespace qv::fx::embroidery
