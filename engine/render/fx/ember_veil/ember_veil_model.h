// A CPU model of the ember veil passes for the pixel tests: the same f32
// steps pass by pass (analysis, light table, lights, glow down, blur legs,
// composite), the hashes, divisions and bilinear reads bit for bit, binary16
// rounding where the passes store; the platform pow, exp, sine and
// smoothstep stand in for the GPU's. A light whose birth hangs on a hair (its
// gate, its matte or its dimness cut-off) can move every pixel through the
// glow, so it marks the whole picture fragile. Tests only.
#pragma once

#include <array>
#include <vector>

#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"
#include "render/uniform/blocks/light.h"

namespace qv::fx::ember_veil::model {

using Rgba = std::array<float, 4>;

// The composite's output for `source` (rows from the top, the output's own
// size, at most 1024 on its long side), drawn straight into the output. The
// backdrop reads `plate` (the layer's picture, the same size) when given,
// else the source.
std::vector<test::twin::Pixel> draw(const std::vector<Rgba>& source, Size size, const blocks::EmberParams& params,
                                    const std::vector<Rgba>* plate = nullptr);

}  // namespace qv::fx::ember_veil::model
