// The holo effect's parameters: its key list, its value readers and the
// packing of a step's values with a frame size into `HoloParams`, the block
// every holo program reads.
//
// Values are computed in f64 and narrowed to f32 by the block writer. Pure
// functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "render/fx/holo/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/light.h"

namespace qv::fx::holo {

inline constexpr std::string_view effect_id = "holo";

inline constexpr double min_count = 1000;
inline constexpr double max_count = 2800000;
inline constexpr double max_band_freq = 2400;

// A finite number (booleans 1 and 0, texts parsed as script numbers)
// clamped to lo..hi; nothing or null: `fallback` clamped; anything else lo.
double hclamp_or(const nlohmann::json* value, double fallback, double lo, double hi);

// The mote count: "count" (400000 by default) clamped to 1000..2800000 and
// rounded half up.
double resolve_count(const params::Get& params);

// The block for a frame of width x height: the loop clock at `time_s`
// (with the document loop when `doc_loop_on`), the assembly, and
// `pixel_scale` in `hdr.y`; `hdr.z` is packed 0; Passes::draw sets it in the axes pass's block.
blocks::HoloParams pack_holo_params(const params::Get& params, uint32_t width, uint32_t height, bool doc_loop_on,
                                    double time_s, double doc_loop_s, double pixel_scale);

}  // namespace qv::fx::holo
