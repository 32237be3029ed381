// CPU twin of the classic halftone (resting program; the forward path must
// give the same picture) for the pixel tests: the same f32 steps as
// halftoneShared, halftoneSource, halftoneDot and halftone.wgsl. Field modes
// and moves as far as the shared motion model covers them (the field scatter
// with platform values; no shift moves); anything else makes `rest` give nothing. Pixels next to a
// decision edge are marked fragile. Tests only.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/halftone/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::halftone::model {

using Rgba = std::array<float, 4>;

struct Picture {
  std::vector<Rgba> px;  // rows from the top
  Size size;
};

using Pixel = qv::test::twin::Pixel;

// The resting program over an output of `out`, with its two flags.
std::optional<std::vector<Pixel>> rest(const Picture& source, Size out, const Blocks& b, bool canvas, bool footprint);

}  // namespace qv::fx::halftone::model
