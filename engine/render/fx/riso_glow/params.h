// The riso glow effect's parameters: its key list, and the reading of a
// step's values into the "params" block (`RisoGlowParams`) that the rest and
// cells programs share.
//
// Values are read by name with JavaScript coercion, fall back and clamp as
// each reader says, and are computed in f64; the block writer narrows them to
// f32. Pixel keys ("blockSize", "gap", "driftX", "driftY" and the
// displacement keys) arrive already multiplied by the pixel scale. Pure
// functions; any thread; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "render/fx/riso_glow/own_keys.h"  // own_keys, key_names and key(), from keys.json
#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/shared/motion/keys.h"
#include "render/shared/motion/motion.h"
#include "render/uniform/blocks/print.h"

namespace qv::fx::riso_glow {

inline constexpr std::string_view effect_id = "risoGlow";

// "blend" is additive when missing, null, false, 0, "" or "additive".
bool additive(const params::Get& params);

// The block's side and gap in output pixels at pixel scale `s`.
struct BlockGeometry {
  double block = 5;
  double gap = 1;
};
BlockGeometry block_geometry(const params::Get& params, double s);

// Block columns and rows over an output of `size`.
std::array<double, 2> block_counts(const BlockGeometry& g, double s, Size size);

// The "params" block of one frame. `output` is the output size, `clock` the
// loop clock, `texels_per_pixel` the source texels per drawn pixel (1 when
// the source has the output's size); hdr.y (needs edge) is left 0.
blocks::RisoGlowParams pack_params(const params::Get& params, Size output, const motion::LoopClock& clock,
                                   double texels_per_pixel);

}  // namespace qv::fx::riso_glow
