// The press screen's packing: the `PressParams` block of the main program
// and what the smoothing and bloom passes need besides it, from the halftone
// block already packed for the frame and the step's press keys.
//
// Keys are read by name with JavaScript number coercion and fall back and
// clamp as each reader says; values are f64 until the block writer narrows
// them. Pure; any thread; nothing fails.
#pragma once

#include <cstdint>

#include "render/gpu/gpu.h"
#include "render/params/params.h"
#include "render/uniform/blocks/helpers.h"
#include "render/uniform/blocks/print.h"

namespace qv::shared::halftone_press {

// Codes of "spot".
inline constexpr double spot_dot = 0, spot_round = 1, spot_line = 2, spot_grain = 3, spot_cross = 4;
// Codes of `ink_code`.
inline constexpr double inks_one = 0, inks_process = 1, inks_benday = 2, inks_light = 3, inks_bulbs = 4;

// The tone the smoothing applies to the light.
struct SmoothingTone {
  double invert = 0, brightness = 0, contrast = 0, gamma = 1;
  bool neutral = true;  // brightness 0, contrast 0 and gamma 1
};

struct PressPack {
  blocks::PressParams block;
  SmoothingTone tone;
  double light_sigma = 0;  // source pixels
  double form_sigma = 0;   // source pixels; 0 without bend
  double light_mode = 0;   // 0 one ink toned luma, 1 colour by channel
  double bloom_input = 0;  // pixel scale x ink glow
  double bloom_amount = 0;
  bool grain_tile = false;  // grain shape in the grid layout
};

// `base` is the halftone block of the frame (ink, paper, spacing, angle,
// offset, colour mode, gain, ink glow, invert, pixel scale in gain.w);
// `source` and `output` the picture sizes.
PressPack pack_press(const blocks::HalftoneParams& base, const params::Get& params, Size source, Size output);

}  // namespace qv::shared::halftone_press
