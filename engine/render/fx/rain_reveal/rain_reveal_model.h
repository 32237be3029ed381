// A CPU twin of the rain reveal programs for the pixel tests: the edge and
// emission maps with their maxima, the plate, every drop's birth, lifetime
// and path (the same f32 steps as the drops' vertex stage), its streak,
// speck or splash coverage at each output pixel, blended premultiplied over
// in instance order with binary16 storage, and the resolve. The field
// variant goes through the motion model; sound moves are not covered.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/rain_reveal/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::rain_reveal::model {

using Rgba = std::array<float, 4>;

using Pixel = qv::test::twin::Pixel;

struct Picture {
  const std::vector<Rgba>& px;
  Size size;
};

// The emission map (value, weight, tangent, contour strength) of `source`
// and the largest weight in it.
struct Emission {
  std::vector<Rgba> texels;
  Size size;
  float peak_weight = 0;
};
Emission emission(Picture source, const blocks::RainParams& params);

// The output of the frame; nothing when the blocks ask for sound moves or a
// field the motion model does not cover.
std::optional<std::vector<Pixel>> draw(Picture source, Picture plate, Size output, const Blocks& blocks);

}  // namespace qv::fx::rain_reveal::model
