// CPU twin of the press screen for the pixel tests: the smoothing chain, the
// main program and the bloom, the same f32 steps as halftonePressFilter,
// halftonePress and halftonePressGlow, every working picture kept in
// binary16 as the GPU keeps it. Pixels next to a decision edge (a grain rank
// at the coverage, coverage at 0.16) are marked fragile. Tests only.
#pragma once

#include <array>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/shared/halftone_press/pack.h"

namespace qv::shared::halftone_press::model {

using Rgba = std::array<float, 4>;

struct Picture {
  std::vector<Rgba> px;  // rows from the top
  Size size;
};

struct Pixel {
  Rgba rgba{};
  bool fragile = false;
};

// The press's output over `out` for `source` and the frame's packing.
std::vector<Pixel> paint(const Picture& source, Size out, const PressPack& pack);

}  // namespace qv::shared::halftone_press::model
