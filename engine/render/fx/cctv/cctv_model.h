// Test support only: the CPU twin of the CCTV compose and monitor passes, in
// f32 steps as the shaders take them. The composed picture is held as the
// 8-bit target holds it; a pixel that reads a texel within a hair of an
// 8-bit rounding tie, or sits within a hair of a texel or bezel edge, is
// fragile.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "render/fx/cctv/pass.h"
#include "render/gpu/gpu.h"
#include "render/node/twin_math.h"

namespace qv::fx::cctv::model {

using Rgba = std::array<float, 4>;
using Pixel = qv::test::twin::Pixel;

// `source` linear, `hud` straight RGBA in 0..1, both of the output's size.
std::optional<std::vector<Pixel>> draw(const std::vector<Rgba>& source, const std::vector<Rgba>& hud, Size size,
                                       const Blocks& blocks);

}  // namespace qv::fx::cctv::model
