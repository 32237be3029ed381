// The dither effect's parameters: its key list, the cell size, and the
// packing of a step's values into the "params" (`DitherParams`), "ext"
// (`DitherExt`) and "dm" (`DitherMotionParams`) blocks.
//
// Values are read by name with JavaScript coercion (`js::number`,
// `js::truthy`), fall back and clamp as each reader says, and are computed in
// f64; the block writer narrows them to f32. Pure functions; any thread;
// nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "render/fx/dither/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/uniform/blocks/print.h"
#include "render/uniform/blocks/shared.h"

namespace qv::fx::dither {

inline constexpr std::string_view effect_id = "dither";

// The common keys of every moving effect, then the effect's own in
// alphabetical order.

// Pattern codes of "pattern"; any other value is "bayer4".
inline constexpr int pattern_bayer2 = 1, pattern_bayer4 = 2, pattern_bayer8 = 3, pattern_noise = 4,
                     pattern_fs = 5, pattern_atkinson = 6, pattern_blue = 7, pattern_hilbert = 8;
double pattern_code(const params::Get& params);

struct CellScale {
  double cell = 1;         // cell size in output pixels, a whole number of document pixels
  bool canvas = false;     // the source has another size than the output
  double canvas_cell = 0;  // cell size in source pixels when `canvas`, else 0
};
CellScale scale_of(const params::Get& params, Size output, Size source);

// Palette mix code of "paletteMix": "tone" 0, "nearest" 1, "pair" 2,
// "clash" 3, "steps" 4; anything else 0.
double mix_code(const params::Get& params);

// The palette a step prints in, when it names a machine; filled by the
// palette tables (nothing for "ink" and every other value).
struct PaletteSummary {
  double count = 0;
  double brightest = 1;
};

// `needs_edge` of the result is 0; the frame sets it from the moves block.
blocks::DitherParams pack_params(const params::Get& params, Size output, bool doc_loop_on, Size source,
                                 double time_s, double doc_loop_s);

blocks::DitherExt pack_ext(const params::Get& params, Size output, Size source,
                           const std::optional<PaletteSummary>& palette);

blocks::DitherMotionParams dither_motion_block(const params::Get& params, bool doc_loop_on, double time_s,
                                               double doc_loop_s);

}  // namespace qv::fx::dither
