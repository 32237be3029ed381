// The pixel poster's parameters: its key list and the packing of a step's
// values into the "params" block (`PixelPosterParams`; the canvas program's
// `PixelPosterParamsPixelPoster` adds `source`).
//
// Values are read by name with JavaScript coercion (`js::number`,
// `js::truthy`) and computed in f64; the block writer narrows them to f32.
// Pure functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/pixel_poster/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/mosaic.h"

namespace qv::fx::pixel_poster {

inline constexpr std::string_view effect_id = "pixelPoster";

// A colour text to linear RGB: trimmed, one "#" dropped, three digits
// doubled, else the first six characters, which must be hex digits; anything
// else (and nothing) is `fallback`.
std::array<double, 3> hex_to_linear_rgb(const nlohmann::json* value, std::array<double, 3> fallback);

// The canvas program's block for an output of `output`; `cust.w` (edge
// features) is left 0 for the caller. The scale-1 block is the same without
// `source` (`scale1`).
blocks::PixelPosterParamsPixelPoster pack_params(const params::Get& params, Size output, bool doc_loop_on,
                                                 double time_s, double doc_loop_s);
blocks::PixelPosterParams scale1(const blocks::PixelPosterParamsPixelPoster& canvas);

}  // namespace qv::fx::pixel_poster
