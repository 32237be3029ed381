// The kinetic trace effect's parameters: its key list, the sizes it works
// at, the readers of its colours and option codes, and the packing of the
// "step", "params" (memory and display) blocks, the reset fingerprint and
// the trace-atlas request.
//
// Pure functions; any thread; nothing here fails: missing keys, wrong types
// and numbers that are not finite take the fallbacks written beside them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "render/fx/kinetic_trace/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/particle.h"

namespace qv::fx::kinetic_trace {

inline constexpr std::string_view effect_id = "kineticTrace";

// The analysis frame's width and the percentile grid's width.
inline constexpr uint32_t analysis_width = 96;
inline constexpr uint32_t grid_width = 44;

// The size the effect works at for a source of `source`: the longer side
// held to 1280, each side at least 2.
Size processing_size(Size source);
// The analysis frame's height for a processing size: 96 wide, at least 36 high.
uint32_t analysis_height(Size processing);
// The percentile grid's height for an analysis height.
uint32_t grid_height(uint32_t analysis_h);

// A colour parameter as display (r, g, b, 0) in 0..1: a text, trimmed and
// with one leading "#" dropped, of exactly six hexadecimal digits; anything
// else is `fallback` (six digits).
blocks::V4 trace_color(const nlohmann::json* value, std::string_view fallback);

// The ink style code of "style": silver 0, warm 1, source 2, phosphor 3,
// neon 4, custom 5; anything else 0.
double style_index(const params::Get& params);

// The "step" block every analysis pass reads.
blocks::TraceStep pack_step(const params::Get& params, Size processing, bool first_frame, double media_time_s);

// The memory pass's "params" block: `delta_s` the step's delta (held to
// 0.001..0.2), `frame_index` the steps before this one, `history_gain` 0 on
// the first step after a reset, else 1.
blocks::EffectParams pack_effect_params(const params::Get& params, Size processing, double delta_s,
                                        double frame_index, double history_gain);

// The display pass's "params" block; `source` the size of the picture the
// step reads, `memory_gain` 0 while nothing has stepped since a reset.
blocks::DisplayParams pack_display_params(const params::Get& params, Size processing, Size output, Size source,
                                          double memory_gain);

// The text of one parameter value inside the fingerprint, as the script
// converts it to a string: absent and null "", booleans, numbers as the
// script writes them, texts themselves, arrays joined with ",", objects
// "[object Object]".
std::string js_string(const nlohmann::json* value);

// "preset:<v>|resetToken:<v>|maskRevision:<v>".
std::string reset_fingerprint(const params::Get& params);

// Whether two fingerprints differ only in their reset token (false when equal).
bool cleared_only(std::string_view before, std::string_view after);

// The request the engine draws the "traceAtlas" picture for:
// {"fontFamily": <the truthy family, else null>, "kind": "traceAtlas"}.
nlohmann::json trace_atlas_request(const params::Get& params);

// The prep pass's byte-encoding table: the display byte of each
// non-negative binary16 bit pattern 0..15360 (1.0), packed into u32 words.
std::vector<uint8_t> prep_encoding_bytes();

}  // namespace qv::fx::kinetic_trace
