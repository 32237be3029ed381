// The stardust effect's parameters: its key list, its value readers and the
// packing of a step's values into the "params" block (`StardustParams`).
//
// Values are computed in f64 and narrowed to f32 by the block writer; the
// lattice is worked in f32 as the shader reads it. Pure functions; any
// thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/stardust/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/particle.h"

namespace qv::fx::stardust {

inline constexpr std::string_view effect_id = "stardust";

// Nothing or null: `fallback`; otherwise the script number of the value,
// NaN and -0 read as 0, clamped to lo..hi.
double cl(const nlohmann::json* value, double fallback, double lo, double hi);

// A colour text as linear RGB: the first "#" removed, three characters
// doubled, then exactly six hexadecimal digits; anything else decodes
// `fallback` the same way, with "#ffffff" behind it.
std::array<double, 3> hex_text(std::string_view text, std::string_view fallback);

// A colour value: nothing, null, false, 0, NaN and "" take `fallback`; a
// text is read with `fallback` behind it; any other value as its JSON text.
std::array<double, 3> hex(const nlohmann::json* value, std::string_view fallback);

// Whole lattice cells (columns, rows) for a picture of width x height at
// `scale`: about 210,000 cells at most.
std::array<float, 2> counts(const params::Get& params, double width, double height, double scale);

// The loop phase a frame hands on: 0 while "animate" is the boolean false
// (only that value stops the time), else `progress`.
double phase_of(const params::Get& params, double progress);

// The "params" block of one frame drawn into `output`. `raster` is the
// source's size when it differs from the output's; `phase` the loop phase
// (0 while "animate" is false) and `loop_s` the loop length in seconds.
blocks::StardustParams pack_params(const params::Get& params, Size output, std::optional<Size> raster, double phase,
                                   double loop_s);

}  // namespace qv::fx::stardust
