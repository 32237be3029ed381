// The pixel dither effect's parameters: its key list, and the reading of a
// step's values into the reduce block (`ReduceParamsPixelDitherCells`) and
// the parameter block (`PixelDitherParams`) of the prepare, forward and
// resolve programs.
//
// Values are read by name with JavaScript coercion (`js::number`,
// `js::truthy`), fall back and clamp as each reader says, and are computed in
// f64; the block writer narrows them to f32. "marksPaper" is in the key list
// and carried by looks, but nothing here reads it. Pure functions; any
// thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "render/fx/pixel_dither/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/print.h"

namespace qv::fx::pixel_dither {

inline constexpr std::string_view effect_id = "pixelDither";

// The glyph sample scale of the star: 0.95 / 0.55.
inline constexpr double glyph_scale = 1.727272727272727;

// Brightness or contrast finite with magnitude above 0.0001, or gamma
// (fallback 1) non-zero and off 1 by more than 0.0001.
bool has_source_tone(const params::Get& params);

// "motionPoints" is a non-empty array and "motionAmountKey" is "wobble".
bool preset_driven(const params::Get& params);

// (amount, boil ticks, blink ticks, loop progress) of the threshold boil.
blocks::V4 pack_boil(const params::Get& params, const motion::LoopClock& clock);

// The block edge in output pixels: max(2 x pixel scale, "blockSize"),
// fallback 12, and the lattice it makes over `output`.
struct Grid {
  double block = 12;
  uint32_t columns = 1;
  uint32_t rows = 1;
};
Grid grid(const params::Get& params, Size output);

// The reduce pass's block for a source of `source` drawn into `output`.
blocks::ReduceParamsPixelDitherCells pack_reduce(const params::Get& params, const Grid& g, Size source, Size output);

// The atlas facts the parameter block carries.
struct AtlasInfo {
  double columns = 1;
  double rows = 1;
  double glyphs = 1;
};

// The parameter block of one frame at time `time_s` (finite); hdr.y (needs
// edge) is left 0.
blocks::PixelDitherParams pack_params(const params::Get& params, const Grid& g, Size output,
                                      const motion::LoopClock& clock, const AtlasInfo& atlas, double time_s);

}  // namespace qv::fx::pixel_dither
